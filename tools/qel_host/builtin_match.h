// The match the stand-in host plays without arguments.
#pragma once

namespace qel_host {

// A scenario document (see scenario.h) whose team_plans key names the file "team_plans.yaml"
// that BuiltinTeamPlans() gives.
const char* BuiltinScenario();
// The starting team-plan file of the built-in match: a set with two teams.
const char* BuiltinTeamPlans();

}  // namespace qel_host
