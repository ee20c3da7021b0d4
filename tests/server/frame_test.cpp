// The object frame without the type library: conversions, PIN checks, dates, collections and the enumerator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "addrs.h"
#include "convert.h"
#include "errorstore.h"
#include "objcount.h"
#include "utils.h"

namespace {

// A null BSTR counts as an empty string in COM, so it turns into an empty u16string instead of
// being read. The caller still owns the BSTR.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The getter hands over a BSTR that must be freed, so the text is copied first. With no text
// recorded since the last clear it reads "Failed.", which is why rows that succeed expect that
// word.
std::u16string RecordedText() {
  BSTR b = GetRecordedErrorText();
  std::u16string s = Text(b);
  SysFreeString(b);
  return s;
}

// The variant owns a newly allocated BSTR, so whoever gets it must call VariantClear on it.
VARIANT Str(const OLECHAR* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
VARIANT I4(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}
VARIANT I2(SHORT n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = n;
  return v;
}
// VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation marks an omitted optional argument.
VARIANT Missing() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// TZ belongs to the whole process, so the fixture fixes it for each date test and restores the
// previous state afterwards.
class TzFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    hadTz_ = old != nullptr;
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    if (old) oldTz_ = old;
    setenv("TZ", "CST6CDT", 1);
    tzset();
    ClearRecordedError();
  }
  void TearDown() override {
    // A TZ that was unset must be unset again; setting it to an empty string would be a different
    // state.
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    ClearRecordedError();
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST(Conversion, Windows1252RoundTripAndNulls) {
  EXPECT_EQ(AnsiToWide(nullptr), nullptr);
  EXPECT_EQ(WideToAnsi(nullptr), nullptr);
  EXPECT_EQ(std::u16string(AnsiToWide("caf\xE9 \x80")), u"café €");
  // U+4E2D has no place in Windows-1252 and comes out as a question mark, while the euro sign maps
  // to byte 0x80.
  EXPECT_STREQ(WideToAnsi(u"café € \u4E2D"), "caf\xE9 \x80 ?");

  // The size counts the terminator too: 4 leaves room for "abc" and, below, 3 leaves room for
  // "xy". A cut result is still terminated.
  OLECHAR wide[4];
  EXPECT_EQ(std::u16string(AnsiToWideBuf("abcdef", wide, 4)), u"abc");
  char narrow[3];
  EXPECT_STREQ(WideToAnsiBuf(u"xyz", narrow, 3), "xy");
}

// Types 1 and 2 take digits only, and an empty or null pin passes. Type 3 takes the mail address,
// and types 0 and 4 are refused whatever the pin, as the empty one with type 4 shows.
TEST(ValidatePin, TableOfTypesAndPins) {
  struct Case {
    LONG type;
    const OLECHAR* pin;
    HRESULT hr;
    std::u16string text;
  } cases[] = {
      {1, u"5551234", S_OK, u"Failed."},
      {1, u"", S_OK, u"Failed."},
      {1, nullptr, S_OK, u"Failed."},
      {2, u"", S_OK, u"Failed."},
      {1, u"555-1234", E_FAIL, u"Invalid pin 555-1234."},
      {2, u" 5551234", E_FAIL, u"Invalid pin  5551234."},
      {1, u"12a", E_FAIL, u"Invalid pin 12a."},
      {1, u"12é", E_FAIL, u"Invalid pin 12é."},
      {3, u"someone@example.com", S_OK, u"Failed."},
      {0, u"123", E_INVALIDARG, u"Unknown address type."},
      {4, u"", E_INVALIDARG, u"Unknown address type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The record keeps the first error until it is cleared, so without this a failing row would
    // hide the result of the next.
    ClearRecordedError();
    EXPECT_EQ(ValidatePin(c.type, c.pin), c.hr);
    EXPECT_EQ(RecordedText(), c.text);
    EXPECT_EQ(GetRecordedErrorCode(), SUCCEEDED(c.hr) ? 0 : c.hr);
  }
}

// The pin is cut, not the finished message: 12 characters of prefix, 1010 of the pin and the full
// stop make 1023.
TEST(ValidatePin, LongPinIsCutToTheBufferWithoutOverflow) {
  std::u16string pin(5000, u'x');
  ClearRecordedError();
  EXPECT_EQ(ValidatePin(1, pin.c_str()), E_FAIL);
  std::u16string text = RecordedText();
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.substr(0, 12), u"Invalid pin ");
  EXPECT_EQ(text.back(), u'.');
  ClearRecordedError();
}

// A local time under CST6CDT as seconds since 1970.
int64_t Local(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // A value of -1 lets mktime work out from TZ whether daylight time applies, so the result is
  // right only while the fixture's zone is set.
  t.tm_isdst = -1;
  return mktime(&t);
}

using Dates = TzFixture;

// A round trip keeps even seconds and lowers odd ones, so 3:15:59 comes back as 3:15:58. The rows
// stay clear of 1:00 to 2:00 on 1 November, an hour that occurs twice and that a DATE, having no
// offset, cannot tell apart.
TEST_F(Dates, SecondsToDateAndBackAtTwoSecondResolution) {
  struct Case {
    int64_t in;
    int64_t back;
  } cases[] = {
      {Local(2026, 12, 19, 3, 15, 58), Local(2026, 12, 19, 3, 15, 58)},
      {Local(2026, 12, 19, 3, 15, 59), Local(2026, 12, 19, 3, 15, 58)},  // odd second drops to the even one
      {Local(2026, 3, 8, 1, 59, 58), Local(2026, 3, 8, 1, 59, 58)},     // before the spring change
      {Local(2026, 3, 8, 3, 0, 0), Local(2026, 3, 8, 3, 0, 0)},          // after it
      {Local(2026, 11, 1, 0, 30, 0), Local(2026, 11, 1, 0, 30, 0)},
      {Local(2026, 11, 1, 2, 30, 0), Local(2026, 11, 1, 2, 30, 0)},      // after the autumn change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    DATE d = 0;
    ASSERT_EQ(TimeToDate(&c.in, &d), S_OK);
    int64_t back = 0;
    ASSERT_EQ(DateToTime(&back, d), S_OK);
    EXPECT_EQ(back, c.back);
  }
  // 2026-12-19 00:00 local is day 46375 of the automation calendar.
  int64_t midnight = Local(2026, 12, 19, 0, 0, 0);
  // The whole part of a DATE counts days from 1899-12-30 and the fraction is the time of day, so
  // local midnight must have no fraction.
  DATE d = 0;
  ASSERT_EQ(TimeToDate(&midnight, &d), S_OK);
  EXPECT_DOUBLE_EQ(d, 46375.0);
}

TEST_F(Dates, ZeroMeansNowAndBadArgumentsAreRefused) {
  int64_t zero = 0;
  DATE d = 0;
  ASSERT_EQ(TimeToDate(&zero, &d), S_OK);
  int64_t back = 0;
  ASSERT_EQ(DateToTime(&back, d), S_OK);
  // The margin covers the second lost to rounding and a clock that ticks between the calls.
  EXPECT_LE(std::llabs(back - static_cast<int64_t>(time(nullptr))), 4);

  EXPECT_EQ(TimeToDate(nullptr, &d), E_INVALIDARG);
  EXPECT_EQ(DateToTime(&back, 0.0), E_INVALIDARG);
  EXPECT_EQ(DateToTime(nullptr, 40000.0), E_INVALIDARG);
  EXPECT_EQ(GetRecordedErrorCode(), E_INVALIDARG);

  DATE early = 21916.5;  // 1960-01-01 12:00
  back = 0;
  EXPECT_EQ(DateToTime(&back, early), E_INVALIDARG);  // outside the DOS date range
  DATE y1980 = 29221.5;  // 1980-01-01 12:00 local
  ASSERT_EQ(DateToTime(&back, y1980), S_OK);
  EXPECT_EQ(back, Local(1980, 1, 1, 12, 0, 0));
}

// A collection of addresses made directly, with the frame's counts checked around it.
class Collection : public ::testing::Test {
 protected:
  // The baseline is read before anything is created, so TearDown can compare against a count
  // without this collection.
  void SetUp() override {
    baseline_ = ObjectCount();
    IDispatch* d = nullptr;
    ASSERT_EQ(CreateAutoObject<CAddressesObj>(&d), S_OK);
    ASSERT_EQ(d->QueryInterface(IID__IAddresses, reinterpret_cast<void**>(&list_)), S_OK);
    // QueryInterface added a reference for list_, so dropping d leaves list_ as the fixture's only
    // one.
    d->Release();
    ClearRecordedError();
  }
  void TearDown() override {
    // One test releases the collection itself and sets list_ to null, hence the check.
    if (list_) list_->Release();
    // Addresses and enumerators count too, so a test must release everything it was given before
    // it ends.
    EXPECT_EQ(ObjectCount(), baseline_);
    ClearRecordedError();
  }
  // The caller owns the returned reference, apart from the one the collection keeps, so tests that
  // don't need the item release it at once. The omitted type becomes 1, so the pin must be digits.
  IDispatch* Add(const OLECHAR* pin) {
    IDispatch* a = nullptr;
    VARIANT p = Str(pin);
    EXPECT_EQ(list_->Add(p, Missing(), &a), S_OK);
    VariantClear(&p);
    return a;
  }
  // Borrows the item: the reference gained here is released again before returning.
  std::u16string PinOf(IUnknown* item) {
    _IAddress* a = nullptr;
    EXPECT_EQ(item->QueryInterface(IID__IAddress, reinterpret_cast<void**>(&a)), S_OK);
    BSTR b = nullptr;
    a->get_Pin(&b);
    std::u16string s = Text(b);
    SysFreeString(b);
    a->Release();
    return s;
  }
  // The caller must release the enumerator, which also keeps the collection alive.
  IEnumVARIANT* NewEnum() {
    IUnknown* u = nullptr;
    EXPECT_EQ(list_->get__NewEnum(&u), S_OK);
    IEnumVARIANT* e = nullptr;
    EXPECT_EQ(u->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
    u->Release();
    return e;
  }
  int32_t baseline_ = 0;
  _IAddresses* list_ = nullptr;
};

TEST_F(Collection, ItemAndRemoveOutsideTheRangeChangeNothingAndRecordNothing) {
  for (const OLECHAR* p : {u"1", u"2", u"3"}) Add(p)->Release();
  for (LONG index : {0, 4, -1}) {
    // Starting from a junk pointer proves that get_Item itself writes null. Indexes start at 1,
    // and a bad one still returns S_OK, so callers have to test the pointer.
    IDispatch* item = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(list_->get_Item(index, &item), S_OK);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(list_->Remove(index), S_OK);
  }
  EXPECT_EQ(GetRecordedErrorCode(), 0);
  LONG count = 0;
  list_->get_Count(&count);
  EXPECT_EQ(count, 3);

  EXPECT_EQ(list_->Remove(1), S_OK);
  IDispatch* first = nullptr;
  ASSERT_EQ(list_->get_Item(1, &first), S_OK);
  // Removing item 1 moves the others down, so "2" now answers to index 1.
  EXPECT_EQ(PinOf(first), u"2");
  first->Release();
  EXPECT_EQ(list_->RemoveAll(), S_OK);
  list_->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(Collection, RemovedItemLivesWhileTheCallerHoldsIt) {
  IDispatch* kept = Add(u"77");
  EXPECT_EQ(list_->Remove(1), S_OK);
  EXPECT_EQ(PinOf(kept), u"77");
  kept->Release();
}

// The type is checked only together with a pin: 9 is stored when the pin is omitted but refused
// when one is given. A variant of the wrong kind gives E_INVALIDARG and leaves no text.
TEST_F(Collection, AddArgumentTable) {
  struct Case {
    const char* name;
    VARIANT pin;
    VARIANT type;
    HRESULT hr;
    std::u16string pinAfter;
    LONG typeAfter;
    std::u16string text;
  } cases[] = {
      {"both omitted", Missing(), Missing(), S_OK, u"", 1, u"Failed."},
      {"digits and short 2", Str(u"5551234"), I2(2), S_OK, u"5551234", 2, u"Failed."},
      {"letter, type omitted", Str(u"55a"), Missing(), E_FAIL, u"", 0, u"Invalid pin 55a."},
      {"pin omitted, type 9", Missing(), I4(9), S_OK, u"", 9, u"Failed."},
      {"pin with type 9", Str(u"1"), I4(9), E_INVALIDARG, u"", 0, u"Unknown address type."},
      {"e-mail", Str(u"a@b.c"), I4(3), S_OK, u"a@b.c", 3, u"Failed."},
      {"pin of another type", I4(5), Missing(), E_INVALIDARG, u"", 0, u"Failed."},
      {"type of another type", Str(u"1"), Str(u"1"), E_INVALIDARG, u"", 0, u"Failed."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecordedError();
    LONG before = 0;
    list_->get_Count(&before);
    IDispatch* a = nullptr;
    EXPECT_EQ(list_->Add(c.pin, c.type, &a), c.hr);
    EXPECT_EQ(RecordedText(), c.text);
    LONG after = 0;
    list_->get_Count(&after);
    // Rows share one collection, so the count is compared with its value before the call; a failed
    // Add must not leave a half-made item behind.
    EXPECT_EQ(after, before + (SUCCEEDED(c.hr) ? 1 : 0));
    if (a) {
      EXPECT_EQ(PinOf(a), c.pinAfter);
      _IAddress* addr = nullptr;
      a->QueryInterface(IID__IAddress, reinterpret_cast<void**>(&addr));
      zelAddrType t{};
      addr->get_Type(&t);
      EXPECT_EQ(t, c.typeAfter);
      addr->Release();
      a->Release();
    }
    VariantClear(&c.pin);
    VariantClear(&c.type);
  }
}

TEST_F(Collection, EnumeratorNextSkipResetClone) {
  for (const OLECHAR* p : {u"1", u"2", u"3"}) Add(p)->Release();
  IEnumVARIANT* e = NewEnum();
  VARIANT v[3];
  // Starting at 99 shows that Next really writes the count.
  ULONG fetched = 99;
  ASSERT_EQ(e->Next(1, v, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(v[0].vt, VT_DISPATCH);
  EXPECT_EQ(PinOf(v[0].pdispVal), u"1");
  VariantClear(&v[0]);

  // Three asked with two left: nothing, fetched 0, position unchanged.
  EXPECT_EQ(e->Next(3, v, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(v[0].vt, VT_EMPTY);
  EXPECT_EQ(v[1].vt, VT_EMPTY);
  ASSERT_EQ(e->Next(2, v, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(PinOf(v[0].pdispVal), u"2");
  EXPECT_EQ(PinOf(v[1].pdispVal), u"3");
  VariantClear(&v[0]);
  VariantClear(&v[1]);

  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  IEnumVARIANT* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // The clone starts at the position of its source, here after two items. The count pointer may be
  // null when one item is asked for.
  ASSERT_EQ(clone->Next(1, v, nullptr), S_OK);
  EXPECT_EQ(PinOf(v[0].pdispVal), u"3");
  VariantClear(&v[0]);
  clone->Release();
  e->Release();
}

TEST_F(Collection, EnumeratorBoundsCannotWrap) {
  for (const OLECHAR* p : {u"1", u"2"}) Add(p)->Release();
  IEnumVARIANT* e = NewEnum();
  ASSERT_EQ(e->Skip(1), S_OK);
  VARIANT v[2];
  ULONG fetched = 7;
  // position 1 + 0xFFFFFFFF wraps to 0 in 32 bits: must still be refused, touching only what remains.
  EXPECT_EQ(e->Next(0xFFFFFFFFu, v, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Skip(0xFFFFFFFFu), S_FALSE);
  // Neither refused call moved the position, so it is still 1 and "2" comes next.
  ASSERT_EQ(e->Next(1, v, &fetched), S_OK);
  EXPECT_EQ(PinOf(v[0].pdispVal), u"2");
  VariantClear(&v[0]);
  e->Release();
}

TEST_F(Collection, EnumeratorReadsTheLiveArrayAndKeepsTheCollectionAlive) {
  Add(u"1")->Release();
  Add(u"2")->Release();
  IEnumVARIANT* e = NewEnum();
  ASSERT_EQ(e->Skip(1), S_OK);
  Add(u"3")->Release();
  ASSERT_EQ(list_->Remove(1), S_OK);  // before the position: the rest move down one place
  VARIANT v[1];
  // The position is a plain index. It is 1 after the skip, the array goes from 1, 2, 3 to 2, 3,
  // and index 1 now holds "3", so "2" is passed over.
  ASSERT_EQ(e->Next(1, v, nullptr), S_OK);
  EXPECT_EQ(PinOf(v[0].pdispVal), u"3");
  VariantClear(&v[0]);
  list_->RemoveAll();
  EXPECT_EQ(e->Next(1, v, nullptr), S_FALSE);  // shrunk below the position

  list_->Release();
  // Keeps TearDown from releasing the collection a second time.
  list_ = nullptr;
  EXPECT_GT(ObjectCount(), baseline_);  // the enumerator holds the collection
  e->Release();
}

TEST_F(Collection, AddressItemLookupRefusesAnIndexOutsideTheCollection) {
  Add(u"1")->Release();
  _IAddress* a = nullptr;
  ASSERT_EQ(GetAddressItem(1, list_, &a), S_OK);
  a->Release();
  // Where get_Item succeeds with null, this lookup fails. The pointer still holds the released
  // item from above, so the null check proves it is overwritten.
  EXPECT_EQ(GetAddressItem(2, list_, &a), E_INVALIDARG);
  EXPECT_EQ(a, nullptr);
}

}  // namespace
