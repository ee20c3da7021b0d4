/*
 * Pins the text returned for selected status codes, and the codes for which null is returned. Both
 * tests only look codes up, so they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/zelstatus.h"

namespace {

std::u16string Text(ZelStatus code) {
  const char16_t* t = ZelStatusText(code);
  // Copying into a string compares contents rather than addresses, and a missing text shows up as
  // a failed comparison instead of a null dereference.
  return t ? std::u16string(t) : u"<none>";
}

// The texts reach users and automation clients verbatim, misspellings included.
TEST(StatusText, InterfaceTexts) {
  const struct {
    ZelStatus code;
    const char16_t* text;
  } cases[] = {
      {ZEL_NO_RESPONSE, u"No response."},
      {ZEL_NO_MORE_DATA, u"No more data"},
      {ZEL_DISCONNECT_REQUESTED, u"Disconned requested"},
      {ZEL_INVOKE_ID_MISMATCH, u"Response Invoke ID does not match"},
      {ZEL_FILE_READ_EOF, u"File read EOF"},
      {ZEL_TOO_MANY_END_SEQS, u"Too many end seq.s"},
      {ZEL_MODEM_NO_CARRIER, u"No Carrier"},
      {ZEL_TAPI_INIT, u"Windows TAPI intialization failed"},
      {-321, u"Invalid address"},
      {-323, u"Invalid address"},
      {ZEL_TAPI_ADDRESS_BLOCKED, u"Address blocked"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.code), c.text) << c.code;
}

TEST(StatusText, CodesWithoutText) {
  // Zero and the positive 1 are included: values that are not negative have no text either.
  for (int code : {0, -9, -13, -24, -29, -32, -46, -56, -64, -85, -86, -99, -104, -199, -205, -299, -334, 1})
    EXPECT_EQ(ZelStatusText(static_cast<ZelStatus>(code)), nullptr) << code;
}

}  // namespace
