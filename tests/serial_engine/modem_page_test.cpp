// A page over the modem whose carrier goes while the page is on its way: the send fails with the
// carrier's text and the page is not counted as sent.
#include <gtest/gtest.h>

#include <string>

#include "eventually.h"
#include "hayes_modem.h"
#include "ops_fixture.h"
#include "serial_ports.h"

namespace {

using enginetest::Call;
using enginetest::Get;
using enginetest::Outcome;
using enginetest::Put;
using enginetest::Var;
namespace dev = opstest::dev;
namespace msg = opstest::msg;

class ModemPage : public opstest::OpsTest {};

TEST_F(ModemPage, ACarrierLostWhileAPageGoesFailsItWithNoCarrier) {
  peer::ModemOptions o;
  o.registers.emplace(12, 5);
  peer::HayesModem modem(&sim_, o);
  zeltest::MapComPort(3, modem.Start());
  ASSERT_EQ(Put(device_, dev::kType, Var::I4(zelDeviceModem)).hr, S_OK);
  ASSERT_EQ(Put(device_, dev::kPortNumber, Var::I4(3)).hr, S_OK);
  ASSERT_EQ(Put(device_, dev::kPhoneNumber, Var::Str(u"5550100")).hr, S_OK);
  recorder_.action = [&](const std::string& text) {
    if (text != "Sending message...") return;
    modem.DropCarrier();
    zeltest::Eventually([&] { return !modem.InCall(); });
  };
  IDispatch* page = NewMessage(std::u16string(3000, u'p').c_str());
  Outcome sent = Call(page, msg::kSend);
  EXPECT_EQ(sent.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(sent.description, u"No Carrier");
  EXPECT_EQ(Get(page, msg::kMsgNumber).result.lVal, 0) << "not counted as sent";
  modem.Stop();
}

}  // namespace
