// The eleven records exchanged with the web page. Each record's name_ is its class name, which
// is also the service or message name. Fields are public; their JSON keys are the field names.
//
// Requests (the page calls the service of the record's name; the reply is the record's ToJson
// after the handler has acted). Build one from a request body with
// base::ReadRequest<Record>(body, refusal) (msg/field_binding.h), which also takes "seq_num_"
// and refuses a body whose fields the handler could only misread; "retCode" is an output
// field, never a reason to refuse. A refused request is answered with RefusedReply<Record>().
// Notifications (the plugin posts them with control_base::broadcast_msg).
//
// JSON text examples (members in byte order of their keys, newline at the end):
//   Srv_QelHelper_ClosePanel                         null
//   Srv_QelHelper_SetTeamPlanner (nothing filled)    {"champs":null,"retCode":0,"team_name":""}
//   Msg_QelHelper_NotifyLevelUp (5, 4)               {"current_level":5,"last_level":4}
#pragma once

#include "msg/field_binding.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#define QEL_JSON_RECORD(Name)                \
  Name() : base::json_record<Name>(#Name) {} \
  static std::span<const base::json_field<Name>> json_fields();

// --- requests --------------------------------------------------------------------------------

class Srv_QelHelper_ClosePanel : public base::json_record<Srv_QelHelper_ClosePanel> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_ClosePanel)
};

class Srv_QelHelper_GetLoginTicket : public base::json_record<Srv_QelHelper_GetLoginTicket> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_GetLoginTicket)
};

class Srv_QelHelper_ReqActiveTraits : public base::json_record<Srv_QelHelper_ReqActiveTraits> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_ReqActiveTraits)
};

// The name ends in "Leve": the page calls it so.
class Srv_QelHelper_ReqCurrentLeve : public base::json_record<Srv_QelHelper_ReqCurrentLeve> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_ReqCurrentLeve)
};

class Srv_QelHelper_ClearTeamPlanner : public base::json_record<Srv_QelHelper_ClearTeamPlanner> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_ClearTeamPlanner)
  uint32_t retCode = 0;  // "retCode"; written as a signed integer
};

class Srv_QelHelper_SetTeamPlanner : public base::json_record<Srv_QelHelper_SetTeamPlanner> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_SetTeamPlanner)
  std::vector<std::string> champs;  // "champs": the champion names of one lineup
  std::string team_name;            // "team_name"
  uint32_t retCode = 0;             // "retCode": 0 success, -1 (0xFFFFFFFF) file edit failed
};

class Srv_QelHelper_SetTeamPlannerNew : public base::json_record<Srv_QelHelper_SetTeamPlannerNew> {
 public:
  QEL_JSON_RECORD(Srv_QelHelper_SetTeamPlannerNew)
  std::vector<std::vector<std::string>> armies;  // "armies": one army per stage
  std::vector<int32_t> levels;                   // "levels": the level of each army
  std::string teamName;                          // "teamName"
  uint32_t retCode = 0;                          // "retCode"
};

// --- notifications ---------------------------------------------------------------------------

// Carries the login ticket; its JSON is the only place the ticket may appear.
class Msg_QelHelper_NoticeLoginTicket : public base::json_record<Msg_QelHelper_NoticeLoginTicket> {
 public:
  QEL_JSON_RECORD(Msg_QelHelper_NoticeLoginTicket)
  std::string login_ticket;  // "login_ticket"
};

class Msg_QelHelper_NotifyActiveTraits : public base::json_record<Msg_QelHelper_NotifyActiveTraits> {
 public:
  QEL_JSON_RECORD(Msg_QelHelper_NotifyActiveTraits)
  std::vector<std::string> traits;  // "traits"
  std::vector<int32_t> levels;      // "levels", position by position
};

class Msg_QelHelper_NotifyLevelUp : public base::json_record<Msg_QelHelper_NotifyLevelUp> {
 public:
  QEL_JSON_RECORD(Msg_QelHelper_NotifyLevelUp)
  uint32_t current_level = 0;  // "current_level"
  uint32_t last_level = 0;     // "last_level"
};

class Msg_QelHelper_TeamPlannerOverflow : public base::json_record<Msg_QelHelper_TeamPlannerOverflow> {
 public:
  QEL_JSON_RECORD(Msg_QelHelper_TeamPlannerOverflow)
};

#undef QEL_JSON_RECORD

// The reply to a refused request of the record's type: the record's defaults with "retCode"
// -1 (0xFFFFFFFF) when the record has that field, else the empty text (the reply of a service
// that does not answer).
template <class Record>
std::string RefusedReply() {
  if constexpr (requires(Record & r) { r.retCode = 0xFFFFFFFFu; }) {
    Record record;
    record.retCode = 0xFFFFFFFFu;
    return record.ToJson();
  } else {
    return std::string();
  }
}
