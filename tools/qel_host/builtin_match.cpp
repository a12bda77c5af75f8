#include "builtin_match.h"

namespace qel_host {

const char* BuiltinTeamPlans() {
  return R"(team-data:
  version: 2
  data:
    remindersEnabled: false
    teamMap:
      QelSet16:
        remindedTeamId: ""
        teams:
          - id: "old-team-1"
            title: "My first team"
            champions:
              - championId: "Harrow"
              - championId: "Isolde"
              - championId: ""
          - id: "old-team-2"
            title: "My second team"
            champions:
              - championId: "Brannoc"
              - championId: ""
              - championId: ""
)";
}

const char* BuiltinScenario() {
  return R"(team_plans: team_plans.yaml
files:
  qel_lineup.txt: "12"
steps:
  - page: {listen: Msg_QelHelper_NoticeLoginTicket}
  - page: {listen: Msg_QelHelper_NotifyActiveTraits}
  - page: {listen: Msg_QelHelper_NotifyLevelUp}
  - frames: 10
  - await: {page: Msg_QelHelper_NoticeLoginTicket}
  - companion: {cmd: 1}
  - companion: {cmd: 2}
  - companion: {cmd: 3, mode: 9, map: 21, queue: 1090}
  - frames: 10
  - companion: {cmd: 7, width: 2560, height: 1440}
  - frames: 10
  - page: {call: Srv_QelHelper_GetLoginTicket}
  - await: {page: Msg_QelHelper_NoticeLoginTicket}
  - frames: 5
  - click: button
  - frames: 5
  - companion: {cmd: 8, traits: [[Ironclad, 2], [Stormcaller, 4]]}
  - await: {page: Msg_QelHelper_NotifyActiveTraits}
  - frames: 10
  - page: {call: Srv_QelHelper_ReqActiveTraits}
  - await: {page: Msg_QelHelper_NotifyActiveTraits}
  - frames: 10
  - page:
      call: Srv_QelHelper_SetTeamPlannerNew
      body:
        seq_num_: 7
        teamName: "Storm rush【S3】 by the guide"
        levels: [5, 7, 9]
        armies:
          - [Harrow, Isolde, Brannoc]
          - [Harrow, Isolde, Brannoc, Veyra, Ostrik]
          - [Harrow, Isolde, Veyra, Ostrik, Calder, Nimue, Thessaly]
  - await: {companion: 6}
  - frames: 10
  - companion: {cmd: 9, current: 5, last: 4}
  - await: {page: Msg_QelHelper_NotifyLevelUp}
  - await: {companion: 6}
  - frames: 40
  - companion: {cmd: 9, current: 6, last: 5}
  - await: {page: Msg_QelHelper_NotifyLevelUp}
  - frames: 10
  - page: {call: Srv_QelHelper_ReqCurrentLeve}
  - await: {page: Msg_QelHelper_NotifyLevelUp}
  - frames: 10
  - companion: {cmd: 9, current: 8, last: 7}
  - await: {page: Msg_QelHelper_NotifyLevelUp}
  - await: {companion: 6}
  - frames: 40
  - key: f2
  - frames: 5
  - page: {call: Srv_QelHelper_ClosePanel}
  - frames: 30
)";
}

}  // namespace qel_host
