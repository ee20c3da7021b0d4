/*
 * Exercises the Automation value functions directly: variant coercion and copying, length-prefixed
 * strings, one-dimensional arrays, MS-DOS dates and GUID text. Small builders at the top make
 * tagged input values, and a printer renders numbers and strings as text so that table rows
 * compare as plain strings. Ownership is checked along the way: what a call hands back is freed
 * separately from its input, and sources are cleared early to show that copies stand alone. The
 * tests share no mutable state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cp1252.h"
#include "zelcom.h"

namespace {

VARIANT I2(SHORT n) { VARIANT v; VariantInit(&v); v.vt = VT_I2; v.iVal = n; return v; }
VARIANT I4(LONG n) { VARIANT v; VariantInit(&v); v.vt = VT_I4; v.lVal = n; return v; }
VARIANT Int(INT n) { VARIANT v; VariantInit(&v); v.vt = VT_INT; v.intVal = n; return v; }
VARIANT Ui1(BYTE n) { VARIANT v; VariantInit(&v); v.vt = VT_UI1; v.bVal = n; return v; }
// Automation true is VARIANT_TRUE, -1 with all 16 bits set, not 1, so the table below expects BOOL
// true to become I4 -1.
VARIANT Bool(bool b) { VARIANT v; VariantInit(&v); v.vt = VT_BOOL; v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; return v; }
VARIANT R8(double d) { VARIANT v; VariantInit(&v); v.vt = VT_R8; v.dblVal = d; return v; }
// A DATE counts days from 30 December 1899, with the time of day as the fraction: 36526.5 is noon
// on 1 January 2000.
VARIANT Date(double d) { VARIANT v; VariantInit(&v); v.vt = VT_DATE; v.date = d; return v; }
VARIANT Str(const char16_t* s) { VARIANT v; VariantInit(&v); v.vt = VT_BSTR; v.bstrVal = SysAllocString(s); return v; }
VARIANT Empty() { VARIANT v; VariantInit(&v); return v; }
VARIANT Null() { VARIANT v; VariantInit(&v); v.vt = VT_NULL; return v; }
// Automation passes an omitted optional argument as VT_ERROR holding DISP_E_PARAMNOTFOUND,
// distinct from both VT_EMPTY and VT_NULL.
VARIANT Missing() { VARIANT v; VariantInit(&v); v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; return v; }

// The value of a variant as text, for comparing results.
std::string Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_INT: return "INT " + std::to_string(v.intVal);
    case VT_UI1: return "UI1 " + std::to_string(v.bVal);
    case VT_BOOL: return "BOOL " + std::to_string(v.boolVal);
    case VT_R8: return "R8 " + std::to_string(v.dblVal);
    case VT_BSTR:
      // A null BSTR prints as (null) to set it apart from an allocated string without characters.
      // The length comes from SysStringLen, not from a terminator, so embedded zeros survive.
      return "BSTR " + std::string(v.bstrVal ? "" : "(null)") +
             zel::Utf16ToUtf8(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
    case VT_EMPTY: return "EMPTY";
    default: return "vt " + std::to_string(v.vt);
  }
}

// INT 40000 is over I2's 32767 and -1 is under UI1's 0, so both must overflow instead of wrapping.
// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. VT_EMPTY converts
// to a zero value, while VT_NULL and an omitted argument are type mismatches.
TEST(VariantChangeType, CoercionTable) {
  struct Case {
    const char* name;
    VARIANT in;
    VARTYPE to;
    HRESULT hr;
    std::string out;
  } cases[] = {
      {"I2 to I4", I2(-7), VT_I4, S_OK, "I4 -7"},
      {"I4 to INT", I4(123456), VT_INT, S_OK, "INT 123456"},
      {"INT to I2", Int(40000), VT_I2, DISP_E_OVERFLOW, ""},
      {"I4 to UI1", I4(255), VT_UI1, S_OK, "UI1 255"},
      {"negative to UI1", I4(-1), VT_UI1, DISP_E_OVERFLOW, ""},
      {"UI1 to I2", Ui1(200), VT_I2, S_OK, "I2 200"},
      {"BOOL to I4", Bool(true), VT_I4, S_OK, "I4 -1"},
      {"integer 1 to BOOL", I4(1), VT_BOOL, S_OK, "BOOL -1"},
      {"integer 0 to BOOL", I2(0), VT_BOOL, S_OK, "BOOL 0"},
      {"R8 half rounds to even", R8(2.5), VT_I4, S_OK, "I4 2"},
      {"R8 3.5 rounds to even", R8(3.5), VT_I4, S_OK, "I4 4"},
      {"R8 -1.5", R8(-1.5), VT_I2, S_OK, "I2 -2"},
      {"R8 too big", R8(3e9), VT_I4, DISP_E_OVERFLOW, ""},
      {"DATE to INT", Date(45000.75), VT_INT, S_OK, "INT 45001"},
      {"text to I4", Str(u" 42 "), VT_I4, S_OK, "I4 42"},
      {"text too big for I2", Str(u"70000"), VT_I2, DISP_E_OVERFLOW, ""},
      {"text not a number", Str(u"4x"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"text True to BOOL", Str(u"True"), VT_BOOL, S_OK, "BOOL -1"},
      {"text 0 to BOOL", Str(u"0"), VT_BOOL, S_OK, "BOOL 0"},
      {"I4 to BSTR", I4(-12), VT_BSTR, S_OK, "BSTR -12"},
      {"R8 to BSTR", R8(0.25), VT_BSTR, S_OK, "BSTR 0.25"},
      {"DATE to BSTR", Date(36526.5), VT_BSTR, S_OK, "BSTR 2000-01-01 12:00:00"},
      {"BOOL to BSTR", Bool(true), VT_BSTR, S_OK, "BSTR -1"},
      {"EMPTY to BSTR is an empty string", Empty(), VT_BSTR, S_OK, "BSTR "},
      {"EMPTY to I4", Empty(), VT_I4, S_OK, "I4 0"},
      {"EMPTY to BOOL", Empty(), VT_BOOL, S_OK, "BOOL 0"},
      {"NULL to BSTR", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {"NULL to I4", Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"omitted to BSTR", Missing(), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {"omitted to BOOL", Missing(), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {"BSTR to BSTR", Str(u"same"), VT_BSTR, S_OK, "BSTR same"},
      {"text to R8", Str(u"1.5"), VT_R8, S_OK, "R8 1.500000"},
  };
  // Rows are taken by non-const reference because the loop clears the strings they hold; the table
  // can be walked only once.
  for (auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr) << c.name;
    if (c.hr == S_OK) {
      EXPECT_EQ(Show(out), c.out) << c.name;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << c.name << ": a failed coercion leaves the destination alone";
    }
    VariantClear(&out);
    VariantClear(&c.in);
  }
}

// An object that answers IDispatch or not, counting its references.
class Counted final : public IDispatch {
 public:
  // False makes an object that admits only to IUnknown, so that a coercion to VT_DISPATCH has to
  // fail.
  explicit Counted(bool dispatch) : dispatch_(dispatch) {}
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || (dispatch_ && riid == IID_IDispatch)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs; }
  // Never deletes, since the tests create these objects on the stack and read refs afterwards. The
  // count starts at 1 for the test itself, so 1 means that no variant still holds a reference.
  ULONG ZEL_CALL Release() override { return --refs; }
  HRESULT ZEL_CALL GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG refs = 1;

 private:
  bool dispatch_;
};

TEST(VariantChangeType, InterfacesAreQueriedAndCounted) {
  Counted withDispatch(true), without(false);
  VARIANT unk;
  VariantInit(&unk);
  unk.vt = VT_UNKNOWN;
  // Stored without AddRef, so unk only borrows the object and must not be cleared; the counts
  // below depend on that.
  unk.punkVal = &withDispatch;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  EXPECT_EQ(withDispatch.refs, 2u);
  VariantClear(&out);
  EXPECT_EQ(withDispatch.refs, 1u);

  unk.punkVal = &without;
  EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(without.refs, 1u);

  VARIANT disp;
  VariantInit(&disp);
  disp.vt = VT_DISPATCH;
  disp.pdispVal = &withDispatch;
  ASSERT_EQ(VariantChangeType(&out, &disp, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.vt, VT_UNKNOWN);
  VariantClear(&out);
  // Coercing in place: the old value is released once.
  withDispatch.AddRef();
  // Source and destination are the same variant, which owns one of the two references. The new
  // pointer adds one and the old value gives one back, so 2 remain; a missed release would leave
  // 3, a double one 1.
  ASSERT_EQ(VariantChangeType(&disp, &disp, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(withDispatch.refs, 2u);
  VariantClear(&disp);
  EXPECT_EQ(withDispatch.refs, 1u);
}

TEST(VariantChangeType, ReferencesAreFollowed) {
  LONG n = 300;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_UI1), DISP_E_OVERFLOW);
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(Show(out), "I2 300");
  VARIANT inner = Str(u"7");
  VARIANT vref;
  VariantInit(&vref);
  // A reference to a whole variant with a type of its own: the coercion goes through vref to
  // inner, finds the text 7 and parses it to I4 7. Only inner is cleared, since vref owns nothing.
  vref.vt = VT_BYREF | VT_VARIANT;
  vref.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &vref, 0, VT_I4), S_OK);
  EXPECT_EQ(Show(out), "I4 7");
  VariantClear(&inner);
}

TEST(Variant, CopyIsDeep) {
  VARIANT a = Str(u"text");
  VARIANT b = I4(5);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  ASSERT_EQ(b.vt, VT_BSTR);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(Show(b), "BSTR text");
  VariantClear(&a);
  EXPECT_EQ(Show(b), "BSTR text");
  EXPECT_EQ(VariantCopy(&b, &b), S_OK);
  EXPECT_EQ(Show(b), "BSTR text");

  SAFEARRAY* arr = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG i = 0;
  BSTR s = SysAllocString(u"elem");
  ASSERT_EQ(SafeArrayPutElement(arr, &i, s), S_OK);
  SysFreeString(s);
  VARIANT va;
  VariantInit(&va);
  va.vt = VT_ARRAY | VT_BSTR;
  // va takes over the array: clearing va below destroys it, so arr gets no SafeArrayDestroy of its
  // own.
  va.parray = arr;
  VARIANT vb;
  VariantInit(&vb);
  ASSERT_EQ(VariantCopy(&vb, &va), S_OK);
  EXPECT_NE(vb.parray, arr);
  VariantClear(&va);
  BSTR got = nullptr;
  // The original array and its string are gone by now, so reading elem proves that the copy
  // duplicated the string and not just its pointer.
  ASSERT_EQ(SafeArrayGetElement(vb.parray, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"elem");
  SysFreeString(got);
  VariantClear(&vb);
  VariantClear(&b);
}

TEST(Bstr, LengthPrefixAndNullRules) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // The zero in the middle shows that the length is stored, not scanned for: it is 3, where a scan
  // would stop at 1.
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  // The byte count, 3 characters times 2, sits in the 32 bits directly before the first character
  // and leaves out the terminator at s[3].
  EXPECT_EQ(reinterpret_cast<uint32_t*>(s)[-1], 6u);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[2], u'b');
  SysFreeString(s);
  // A null source with a length still allocates that many characters, whereas SysAllocString turns
  // null into null.
  BSTR z = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(z), 4u);
  EXPECT_EQ(z[0], 0);
  SysFreeString(z);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(SafeArray, BstrVectorWithLowerBoundFive) {
  // The arguments are lower bound and element count, so valid indexes run from 5 to 5 + 3 - 1 = 7.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 5, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  LONG lo = 0, hi = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 7);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);
  const char16_t* words[] = {u"five", u"six", u"seven"};
  for (LONG i = 5; i <= 7; ++i) {
    BSTR s = SysAllocString(words[i - 5]);
    ASSERT_EQ(SafeArrayPutElement(a, &i, s), S_OK);
    SysFreeString(s);  // the array holds its own copy
  }
  BSTR s = SysAllocString(u"x");
  // 4 and 8 lie just outside the bounds. The extremes catch an index check that subtracts the
  // lower bound in 32 bits, since INT32_MIN - 5 does not fit a LONG.
  for (LONG bad : {4, 8, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(SafeArrayPutElement(a, &bad, s), DISP_E_BADINDEX) << bad;
    BSTR out = nullptr;
    EXPECT_EQ(SafeArrayGetElement(a, &bad, &out), DISP_E_BADINDEX) << bad;
  }
  SysFreeString(s);
  LONG six = 6;
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a, &six, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"six");
  SysFreeString(got);
  // Replacing an element frees the old one (checked under the leak sanitizer).
  BSTR again = SysAllocString(u"SIX");
  ASSERT_EQ(SafeArrayPutElement(a, &six, again), S_OK);
  SysFreeString(again);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  ASSERT_EQ(SafeArrayDestroy(a), S_OK);
  ASSERT_EQ(SafeArrayGetElement(copy, &six, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"SIX");
  SysFreeString(got);
  ASSERT_EQ(SafeArrayGetLBound(copy, 1, &lo), S_OK);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArray, BytesThroughAccessDataAndLocking) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 5, 4);
  ASSERT_NE(a, nullptr);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  // The raw pointer counts from 0 whatever the lower bound: offset 3 is element 5 + 3 = 8, read
  // back by index below.
  static_cast<BYTE*>(data)[3] = 0xAB;
  // Access holds a lock, and a refused destroy must leave the array intact, because the calls
  // below go on using it.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  LONG eight = 8;
  BYTE b = 0;
  ASSERT_EQ(SafeArrayGetElement(a, &eight, &b), S_OK);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr) << "one dimension only";
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, INT32_MAX, 2), nullptr) << "upper bound past LONG";
}

// Years since 1980 take the top 7 bits, the month 4 and the day 5: 29 February 2000 is (20 << 9) |
// (2 << 5) | 29 = 10333. Nothing is checked, so tests can build impossible dates such as month 13.
USHORT DosDate(int y, int m, int d) { return static_cast<USHORT>(((y - 1980) << 9) | (m << 5) | d); }
// The hour takes the top 5 bits, the minute 6 and the halved seconds 5: 23:59:58 is (23 << 11) |
// (59 << 5) | 29 = 49021.
USHORT DosTime(int h, int mi, int s) { return static_cast<USHORT>((h << 11) | (mi << 5) | (s / 2)); }

// The rows reach both end years of the format: 1980, and 1980 + 127 = 2107, the largest year 7
// bits can hold. Their seconds are even, since an odd one cannot come back unchanged.
TEST(DosDateTime, RoundTripsAtTwoSecondResolution) {
  struct Case {
    int y, mo, d, h, mi, s;
    double date;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 29221.0},
      {2000, 2, 29, 12, 0, 0, 36585.5},
      {2026, 12, 19, 23, 59, 58, 46375.0 + (23 * 3600 + 59 * 60 + 58) / 86400.0},
      {2107, 12, 31, 6, 30, 2, 75971.0 + (6 * 3600 + 30 * 60 + 2) / 86400.0},
  };
  for (const auto& c : cases) {
    DATE date = 0;
    ASSERT_TRUE(DosDateTimeToVariantTime(DosDate(c.y, c.mo, c.d), DosTime(c.h, c.mi, c.s), &date)) << c.y;
    EXPECT_NEAR(date, c.date, 1e-9) << c.y;
    USHORT dd = 0, dt = 0;
    ASSERT_TRUE(VariantTimeToDosDateTime(date, &dd, &dt)) << c.y;
    EXPECT_EQ(dd, DosDate(c.y, c.mo, c.d));
    EXPECT_EQ(dt, DosTime(c.h, c.mi, c.s));
  }
  // An odd second falls to the even one below; a fraction of a second rounds first.
  USHORT dd = 0, dt = 0;
  ASSERT_TRUE(VariantTimeToDosDateTime(29221.0 + 59.0 / 86400.0, &dd, &dt));
  EXPECT_EQ(dt, DosTime(0, 0, 58));
  ASSERT_TRUE(VariantTimeToDosDateTime(29221.0 + 1.6 / 86400.0, &dd, &dt));
  EXPECT_EQ(dt, DosTime(0, 0, 2));
  // 86399.8 seconds rounds to 86400, a full day, so the date moves on and the time becomes 0.
  ASSERT_TRUE(VariantTimeToDosDateTime(29221.0 + (86400.0 - 0.2) / 86400.0, &dd, &dt));
  EXPECT_EQ(dd, DosDate(1980, 1, 2)) << "rounding into the next day carries";
  EXPECT_EQ(dt, 0);
}

TEST(DosDateTime, InvalidFieldsAreRefused) {
  DATE date = 0;
  EXPECT_FALSE(DosDateTimeToVariantTime(DosDate(2001, 2, 29), 0, &date));
  EXPECT_FALSE(DosDateTimeToVariantTime(DosDate(2001, 13, 1), 0, &date));
  EXPECT_FALSE(DosDateTimeToVariantTime(DosDate(2001, 1, 0), 0, &date));
  EXPECT_FALSE(DosDateTimeToVariantTime(DosDate(2001, 1, 1), DosTime(24, 0, 0), &date));
  EXPECT_FALSE(DosDateTimeToVariantTime(DosDate(2001, 1, 1), DosTime(0, 60, 0), &date));
  // A raw time word of 30 puts 30 in the two-second field, which stands for 60 seconds.
  EXPECT_FALSE(DosDateTimeToVariantTime(DosDate(2001, 1, 1), 30, &date)) << "60 seconds";
  USHORT dd, dt;
  // Day 29220.5 is noon on 31 December 1979 and 75972 is 1 January 2108, just outside the range.
  // NaN needs its own row: every ordered comparison with it is false, so a test for too small or
  // too large would not catch it.
  EXPECT_FALSE(VariantTimeToDosDateTime(29220.5, &dd, &dt)) << "before 1980";
  EXPECT_FALSE(VariantTimeToDosDateTime(75972.0, &dd, &dt)) << "after 2107";
  EXPECT_FALSE(VariantTimeToDosDateTime(NAN, &dd, &dt));
}

TEST(Guid, TextBothWays) {
  const GUID expected = {0xBEDE6820, 0x520D, 0x11D0, {0xB2, 0x6E, 0x00, 0xA0, 0x24, 0xA8, 0x4E, 0x4B}};
  CLSID parsed{};
  ASSERT_EQ(CLSIDFromString(u"{BEDE6820-520D-11d0-B26E-00A024A84E4B}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, expected));
  ASSERT_EQ(CLSIDFromString(u"{bede6820-520d-11D0-b26e-00a024a84e4b}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, expected));
  // 32 digits, 4 hyphens and 2 braces make 38 characters, plus the terminator. The returned 39
  // counts the terminator too, and a buffer of 38 yields 0.
  OLECHAR text[39];
  EXPECT_EQ(StringFromGUID2(expected, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{BEDE6820-520D-11D0-B26E-00A024A84E4B}");
  EXPECT_EQ(StringFromGUID2(expected, text, 38), 0);
  for (const char16_t* bad : {u"", u"BEDE6820-520D-11d0-B26E-00A024A84E4B", u"{BEDE6820-520D-11d0-B26E-00A024A84E4B",
                              u"{BEDE6820-520D-11d0-B26E-00A024A84E4B}x", u"{BEDE6820+520D-11d0-B26E-00A024A84E4B}",
                              u"{BEDE682G-520D-11d0-B26E-00A024A84E4B}"})
    EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING) << zel::Utf16ToUtf8(bad);
  IID iid{};
  EXPECT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IDispatch));
}

}  // namespace
