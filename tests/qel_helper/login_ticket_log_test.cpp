// The login ticket is a credential: from its packet to the page's notification, no log line
// and no console line holds it, at the most detailed log level.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log_capture.h"
#include "helper_button.h"
#include "msg/comm_center.h"
#include "platform_pipe_client.h"

namespace {

// Hands the ticket on as the plugin's guide does.
struct TicketToButton : IPC_MerrowEvent {
  explicit TicketToButton(helper_btn* b) : btn(b) {}
  void OnRecvLoginTicket(const std::string& t) override { btn->OnLoginTicket(t); }
  void OnRecvNotify() override {}
  void OnRecvSetName(const std::string& n) override { btn->OnSetName(n); }
  helper_btn* btn;
};

TEST(LoginTicketLogTest, NoLogOrConsoleLineHoldsTheTicket) {
  const std::string ticket = "secret-ticket-5d1e07";
  std::string text;
  {
    qel_test::LogCapture capture;
    auto btn = std::make_shared<helper_btn>();
    EXPECT_FALSE(btn->init(nullptr));
    CDVQ_Proxy_Wrapper platform;
    TicketToButton observer(btn.get());
    platform.AddObserver(&observer);
    platform.OnPipeData(nullptr, platform_wire::Packet(platform_wire::kResLoginTicket, ticket));
    platform.OnPipeData(nullptr, platform_wire::Packet(platform_wire::kResSetName, "QelSet16"));
    btn->on_game_start(9, 22, 7);
    std::string reply;
    base::comm_center::call_service("Srv_QelHelper_GetLoginTicket", nullptr, reply);
    btn->OnF2KeyDown();
    btn->uninit();
    text = capture.Finish();
  }
  // The capture saw the ticket's way (so a line holding it would have been seen too).
  EXPECT_NE(text.find("[helper_btn]OnLoginTicket"), std::string::npos) << text;
  EXPECT_NE(text.find("[helper_btn]NoticeLoginTicket"), std::string::npos) << text;
  EXPECT_EQ(text.find(ticket), std::string::npos) << text;
}

}  // namespace
