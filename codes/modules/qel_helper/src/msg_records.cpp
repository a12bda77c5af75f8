#include "msg_records.h"

using base::bind_json_field;
using base::json_field;

#define QEL_NO_FIELDS(Name) \
  std::span<const json_field<Name>> Name::json_fields() { return {}; }

QEL_NO_FIELDS(Srv_QelHelper_ClosePanel)
QEL_NO_FIELDS(Srv_QelHelper_GetLoginTicket)
QEL_NO_FIELDS(Srv_QelHelper_ReqActiveTraits)
QEL_NO_FIELDS(Srv_QelHelper_ReqCurrentLeve)
QEL_NO_FIELDS(Msg_QelHelper_TeamPlannerOverflow)

#undef QEL_NO_FIELDS

std::span<const json_field<Srv_QelHelper_ClearTeamPlanner>> Srv_QelHelper_ClearTeamPlanner::json_fields() {
  using R = Srv_QelHelper_ClearTeamPlanner;
  static constexpr json_field<R> kFields[] = {base::bind_json_output<&R::retCode>("retCode")};
  return kFields;
}

std::span<const json_field<Srv_QelHelper_SetTeamPlanner>> Srv_QelHelper_SetTeamPlanner::json_fields() {
  using R = Srv_QelHelper_SetTeamPlanner;
  static constexpr json_field<R> kFields[] = {
      bind_json_field<&R::champs>("champs"),
      bind_json_field<&R::team_name>("team_name"),
      base::bind_json_output<&R::retCode>("retCode"),
  };
  return kFields;
}

std::span<const json_field<Srv_QelHelper_SetTeamPlannerNew>> Srv_QelHelper_SetTeamPlannerNew::json_fields() {
  using R = Srv_QelHelper_SetTeamPlannerNew;
  static constexpr json_field<R> kFields[] = {
      bind_json_field<&R::armies>("armies"),
      bind_json_field<&R::levels>("levels"),
      bind_json_field<&R::teamName>("teamName"),
      base::bind_json_output<&R::retCode>("retCode"),
  };
  return kFields;
}

std::span<const json_field<Msg_QelHelper_NoticeLoginTicket>> Msg_QelHelper_NoticeLoginTicket::json_fields() {
  using R = Msg_QelHelper_NoticeLoginTicket;
  static constexpr json_field<R> kFields[] = {bind_json_field<&R::login_ticket>("login_ticket")};
  return kFields;
}

std::span<const json_field<Msg_QelHelper_NotifyActiveTraits>> Msg_QelHelper_NotifyActiveTraits::json_fields() {
  using R = Msg_QelHelper_NotifyActiveTraits;
  static constexpr json_field<R> kFields[] = {
      bind_json_field<&R::traits>("traits"),
      bind_json_field<&R::levels>("levels"),
  };
  return kFields;
}

std::span<const json_field<Msg_QelHelper_NotifyLevelUp>> Msg_QelHelper_NotifyLevelUp::json_fields() {
  using R = Msg_QelHelper_NotifyLevelUp;
  static constexpr json_field<R> kFields[] = {
      bind_json_field<&R::current_level>("current_level"),
      bind_json_field<&R::last_level>("last_level"),
  };
  return kFields;
}
