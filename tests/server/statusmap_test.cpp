// Library and pager-unit status codes to recorded HRESULTs and texts; the error record's first-wins rules.
#include <gtest/gtest.h>

#include <string>

#include "errorstore.h"
#include "status_texts.h"
#include "statusmap.h"
#include "data/zelstatus.h"

namespace {

std::u16string RecordedText() {
  BSTR b = GetRecordedErrorText();
  std::u16string s(b, SysStringLen(b));
  SysFreeString(b);
  return s;
}

// Two codes are kept because they differ: the mapping functions return a plain E_FAIL, while the
// specific code goes into the error record.
struct Recorded {
  HRESULT returned;
  HRESULT code;
  std::u16string text;
};

// Clears the record first, since an older error would win over the new one, then runs the call and
// reads code and text. The final clear leaves nothing for the next test.
template <class F>
Recorded Capture(F f) {
  ClearRecordedError();
  HRESULT hr = f();
  Recorded r{hr, GetRecordedErrorCode(), RecordedText()};
  ClearRecordedError();
  return r;
}

// The text a code must carry, or nullptr for a code without one.
const char16_t* ExpectedText(int c) {
  // A linear search through the shared text table; a null result sends the caller to its "No
  // response." branch.
  for (const auto& t : statustexts::kTexts) {
    if (t.code == c) return t.text;
  }
  return nullptr;
}

// The sweep covers codes with and without a text. Zero and above is success and records nothing,
// -5 and -1 have fixed results of their own, and the rest depends on whether the table has a text.
TEST(ErrorToHresult, EveryLibraryCodeMapsToItsHresultAndText) {
  for (int c = -400; c <= 5; ++c) {
    SCOPED_TRACE(c);
    Recorded r = Capture([c] { return ErrorToHresult(c); });
    if (c >= 0) {
      EXPECT_EQ(r.returned, S_OK);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.text, u"Failed.");  // nothing recorded
      continue;
    }
    EXPECT_EQ(r.returned, E_FAIL);
    if (c == -5) {
      EXPECT_EQ(r.code, E_ABORT);
      EXPECT_EQ(r.text, u"User cancel");
    } else if (c == -1) {
      EXPECT_EQ(static_cast<uint32_t>(r.code), 0x80040001u);
      EXPECT_EQ(r.text, u"No response.");
    } else if (const char16_t* expected = ExpectedText(c)) {
      // The positive code goes into the low bits of 0x80040000, so -15 becomes 0x8004000F.
      EXPECT_EQ(static_cast<uint32_t>(r.code), 0x80040000u | static_cast<uint32_t>(-c));
      EXPECT_EQ(r.text, expected);
      // The library's own text function must agree with the text put in the record.
      EXPECT_EQ(std::u16string(ZelStatusText(static_cast<ZelStatus>(c))), expected);
    } else {
      // A code without a text loses its number: the record holds only E_FAIL.
      EXPECT_EQ(r.code, E_FAIL);
      EXPECT_EQ(r.text, u"No response.");
    }
  }
}

// Written-out results check the mapping without the arithmetic of the sweep above, for example 321
// as 0x141. The last row lies far outside the swept range.
TEST(ErrorToHresult, NamedCases) {
  struct Case {
    int32_t code;
    uint32_t hr;
    std::u16string text;
  } cases[] = {
      {-15, 0x8004000F, u"Connect failed"},
      {-23, 0x80040017, u"Device timeout"},
      {-9, 0x80004005, u"No response."},
      {-86, 0x80004005, u"No response."},
      {-321, 0x80040141, u"Invalid address"},
      {-323, 0x80040143, u"Invalid address"},
      {-334, 0x80004005, u"No response."},
      {-32768, 0x80004005, u"No response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Recorded r = Capture([&] { return ErrorToHresult(c.code); });
    EXPECT_EQ(r.returned, E_FAIL);
    EXPECT_EQ(static_cast<uint32_t>(r.code), c.hr);
    EXPECT_EQ(r.text, c.text);
  }
}

TEST(PmuErrorToHresult, EveryPagerCodeMapsToItsHresultAndText) {
  // Codes with a text run from 30001 to 30084 with three gaps: 30009 to 30019, 30057 to 30059, and
  // 30079.
  auto noText = [](int64_t c) {
    return c < 30001 || c > 30084 || (c >= 30009 && c <= 30019) || (c >= 30057 && c <= 30059) || c == 30079;
  };
  // Zero is a failure here, unlike in ErrorToHresult. The last value needs 64 bits; cut to 32
  // signed bits it would turn into -1.
  for (int64_t c : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{4294967295}}) {
    Recorded r = Capture([c] { return PmuErrorToHresult(c); });
    EXPECT_EQ(r.code, E_FAIL) << c;
    EXPECT_EQ(r.text, u"Failed.") << c;
  }
  for (int64_t c = 29990; c <= 30090; ++c) {
    SCOPED_TRACE(c);
    Recorded r = Capture([c] { return PmuErrorToHresult(c); });
    // In this range 30000 alone means success, and it must leave the record empty.
    if (c == 30000) {
      EXPECT_EQ(r.returned, S_OK);
      EXPECT_EQ(r.code, 0);
      continue;
    }
    EXPECT_EQ(r.returned, E_FAIL);
    if (noText(c)) {
      EXPECT_EQ(r.code, E_FAIL);
      EXPECT_EQ(r.text, u"Failed.");
    } else {
      // The pager code fills the low 16 bits, so 30080, which is 0x7580, gives 0x80047580.
      EXPECT_EQ(static_cast<uint32_t>(r.code), 0x80040000u | static_cast<uint32_t>(c));
      EXPECT_NE(r.text, u"Failed.");
      EXPECT_FALSE(r.text.empty());
    }
  }
}

TEST(PmuErrorToHresult, NamedCasesAndSharedTexts) {
  EXPECT_EQ(Capture([] { return PmuErrorToHresult(30080); }).text, u"User interrupt: Message may still be delivered.");
  EXPECT_EQ(static_cast<uint32_t>(Capture([] { return PmuErrorToHresult(30080); }).code), 0x80047580u);
  EXPECT_EQ(Capture([] { return PmuErrorToHresult(30001); }).text, u"Pager unavailable.");
  // Each pair has different codes but must produce the same text.
  for (auto [a, b] : {std::pair{30005, 30068}, {30007, 30047}, {30034, 30035}, {30065, 30066}}) {
    // The captures are written as a = a because C++17 lambdas cannot capture structured bindings
    // by plain name.
    EXPECT_EQ(Capture([a = a] { return PmuErrorToHresult(a); }).text, Capture([b = b] { return PmuErrorToHresult(b); }).text)
        << a << " " << b;
  }
}

// Code and text are kept separately, so they may come from different calls: E_FAIL without a text
// followed by E_ABORT with "User cancel" leaves E_FAIL and "User cancel". An empty text doesn't
// take the place, and neither does a success code such as S_FALSE.
TEST(ErrorRecord, KeepsTheFirstCodeAndTheFirstTextSinceTheLastClear) {
  struct Step {
    HRESULT hr;
    const OLECHAR* text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    HRESULT code;
    std::u16string text;
  } cases[] = {
      {"nothing", {}, 0, u"Failed."},
      {"code then text", {{E_FAIL, nullptr}, {E_ABORT, u"User cancel"}}, E_FAIL, u"User cancel"},
      {"first text wins", {{E_INVALIDARG, u"one"}, {E_FAIL, u"two"}}, E_INVALIDARG, u"one"},
      {"empty text is none", {{E_FAIL, u""}, {E_ABORT, u"later"}}, E_FAIL, u"later"},
      {"success code is replaced", {{S_FALSE, nullptr}, {E_POINTER, nullptr}}, E_POINTER, u"Failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecordedError();
    for (const Step& s : c.steps) RecordError(s.hr, s.text);
    EXPECT_EQ(GetRecordedErrorCode(), c.code);
    EXPECT_EQ(RecordedText(), c.text);
  }
  // Clearing brings back both defaults, code 0 and the text "Failed.".
  ClearRecordedError();
  EXPECT_EQ(GetRecordedErrorCode(), 0);
  EXPECT_EQ(RecordedText(), u"Failed.");
}

}  // namespace
