// The UI Automation backend's pure pieces: seam values to and from VARIANTs, condition flags, failed
// HRESULTs as ComError, owned references, and reading element arrays and condition records over
// stand-in COM objects that count their references (nothing here needs the automation object, so it
// all runs under Wine too).
#include "platform/windows/com_automation.hpp"
#include "platform/windows/com_elements.hpp"

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pw = platform::windows;
namespace uia = platform::uia;

// The ComError a call raised, or nothing.
template <class F>
std::optional<uia::ComError> com_error_of(F&& call) {
    try {
        call();
    } catch (const uia::ComError& e) {
        return e;
    }
    return std::nullopt;
}

// ---- Values ----

TEST(ComValues, EverySeamValueGoesToItsVariantTypeAndComesBackEqual) {
    struct Case {
        uia::Variant value;
        VARTYPE type;
    };
    const Case cases[] = {
        {true, VT_BOOL},
        {false, VT_BOOL},
        {std::int64_t{50032}, VT_I4},  // a control type
        {std::int64_t{-1}, VT_I4},
        {std::int64_t{std::numeric_limits<std::int32_t>::max()}, VT_I4},
        {std::int64_t{std::numeric_limits<std::int32_t>::min()}, VT_I4},
        {1.5, VT_R8},
        {std::string("FileOpenCreateWindow_Window"), VT_BSTR},
        {std::string("Caf\u00e9 \u2014 Form 1040"), VT_BSTR},
        {std::string(), VT_BSTR},
        {uia::Rect{10, 20, 110, 70}, VT_ARRAY | VT_R8},
        {uia::Rect{-5, -6, 0, 0}, VT_ARRAY | VT_R8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const pw::ScopedVariant native = pw::to_native_variant(c.value);
        EXPECT_EQ(native.get().vt, c.type);
        EXPECT_EQ(pw::from_native_variant(native.get()), c.value);
    }
}

TEST(ComValues, ABooleanIsVariantTrueAndARectangleIsLeftTopWidthHeight) {
    EXPECT_EQ(pw::to_native_variant(true).get().boolVal, VARIANT_TRUE);
    EXPECT_EQ(pw::to_native_variant(false).get().boolVal, VARIANT_FALSE);
    const pw::ScopedVariant rect = pw::to_native_variant(uia::Rect{10, 20, 110, 70});
    double parts[4] = {};
    for (LONG i = 0; i < 4; ++i) ASSERT_EQ(SafeArrayGetElement(rect.get().parray, &i, &parts[i]), S_OK);
    EXPECT_EQ(std::vector<double>(parts, parts + 4), (std::vector<double>{10, 20, 100, 50}));
    const pw::ScopedVariant text = pw::to_native_variant(std::string("\u00e9t\u00e9"));
    EXPECT_EQ(std::wstring(text.get().bstrVal, SysStringLen(text.get().bstrVal)), L"\u00e9t\u00e9");
}

TEST(ComValues, ValuesUiAutomationCannotCompareAreRefused) {
    const uia::Variant refused[] = {std::monostate{}, std::int64_t{std::int64_t{1} << 31},
                                    std::int64_t{std::numeric_limits<std::int32_t>::min() - std::int64_t{1}}};
    for (const auto& value : refused) {
        const auto error = com_error_of([&] { (void)pw::to_native_variant(value); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->hresult(), E_INVALIDARG);
    }
}

// One VARIANT a property read may answer, built by the test and cleared with it.
struct Native {
    pw::ScopedVariant owned;
    template <class Fill>
    explicit Native(Fill fill) {
        fill(*owned.put());
    }
};

SAFEARRAY* doubles(std::vector<double> values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
        SafeArrayPutElement(array, &i, &values[static_cast<std::size_t>(i)]);
    return array;
}

// A COM object that only counts its references.
class Counted : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    long references = 1;
};

TEST(ComValues, WhatAPropertyReadAnswersReadsAsTheSeamValue) {
    Counted not_supported;  // UI Automation's "not supported" answer is an object
    struct Case {
        const char* what;
        std::function<void(VARIANT&)> fill;
        uia::Variant expected;
    };
    const Case cases[] = {
        {"empty", [](VARIANT& v) { v.vt = VT_EMPTY; }, std::monostate{}},
        {"null", [](VARIANT& v) { v.vt = VT_NULL; }, std::monostate{}},
        {"not supported",
         [&](VARIANT& v) {
             v.vt = VT_UNKNOWN;
             v.punkVal = &not_supported;
             not_supported.AddRef();
         },
         std::monostate{}},
        {"short",
         [](VARIANT& v) {
             v.vt = VT_I2;
             v.iVal = -7;
         },
         std::int64_t{-7}},
        {"unsigned 32",
         [](VARIANT& v) {
             v.vt = VT_UI4;
             v.ulVal = 0xFFFFFFFFu;
         },
         std::int64_t{0xFFFFFFFFll}},
        {"64-bit",
         [](VARIANT& v) {
             v.vt = VT_I8;
             v.llVal = 1ll << 40;
         },
         std::int64_t{1ll << 40}},
        {"unsigned 64 beyond",
         [](VARIANT& v) {
             v.vt = VT_UI8;
             v.ullVal = ~0ull;
         },
         std::monostate{}},
        {"float",
         [](VARIANT& v) {
             v.vt = VT_R4;
             v.fltVal = 0.5f;
         },
         0.5},
        {"null text",
         [](VARIANT& v) {
             v.vt = VT_BSTR;
             v.bstrVal = nullptr;
         },
         std::string()},
        {"fractional rectangle",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_R8;
             v.parray = doubles({10.4, 19.6, 99.8, 50.2});
         },
         uia::Rect{10, 20, 110, 70}},
        {"a point, not a rectangle",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_R8;
             v.parray = doubles({3, 4});
         },
         std::monostate{}},
        {"an error code",
         [](VARIANT& v) {
             v.vt = VT_ERROR;
             v.scode = E_FAIL;
         },
         std::monostate{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Native native(c.fill);
        EXPECT_EQ(pw::from_native_variant(native.owned.get()), c.expected);
    }
    // Each VARIANT released what it held when it was cleared.
    EXPECT_EQ(not_supported.references, 1);
}

TEST(ComValues, ConditionFlagsPassForTextsAndAreRefusedOtherwise) {
    struct Case {
        int flags;
        uia::Variant value;
        std::optional<int> native;  // nothing: refused
    };
    const Case cases[] = {
        {uia::PropertyConditionFlags_None, std::string("OK"), 0},
        {uia::PropertyConditionFlags_IgnoreCase, std::string("ok"), 1},
        {uia::PropertyConditionFlags_MatchSubstring, std::string("Drake"), 2},
        {uia::PropertyConditionFlags_IgnoreCase | uia::PropertyConditionFlags_MatchSubstring,
         std::string("drake"), 3},
        {uia::PropertyConditionFlags_None, std::int64_t{50000}, 0},
        {uia::PropertyConditionFlags_None, true, 0},
        {uia::PropertyConditionFlags_MatchSubstring, std::int64_t{50000}, std::nullopt},
        {uia::PropertyConditionFlags_IgnoreCase, true, std::nullopt},
        {4, std::string("OK"), std::nullopt},
        {-1, std::string("OK"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        if (c.native) {
            EXPECT_EQ(static_cast<int>(pw::native_condition_flags(c.flags, c.value)), *c.native);
        } else {
            const auto error = com_error_of([&] { (void)pw::native_condition_flags(c.flags, c.value); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->hresult(), E_INVALIDARG);
        }
    }
}

TEST(ComErrors, AFailedHresultIsRaisedWithItselfAndTheCallsNameAndSuccessCodesPass) {
    for (const HRESULT ok : {S_OK, S_FALSE})
        EXPECT_NO_THROW(pw::throw_if_failed(ok, "IUIAutomation::GetRootElement"));
    struct Case {
        HRESULT hr;
        const char* message;
    };
    const Case cases[] = {
        {static_cast<HRESULT>(0x80040201),
         "IUIAutomationElement::FindFirst failed: 0x80040201"},  // element not available
        {static_cast<HRESULT>(0x80131505), "IUIAutomationElement::FindFirst failed: 0x80131505"},  // time-out
        {RPC_E_DISCONNECTED, "IUIAutomationElement::FindFirst failed: 0x80010108"},
        {E_FAIL, "IUIAutomationElement::FindFirst failed: 0x80004005"},
        {REGDB_E_CLASSNOTREG, "IUIAutomationElement::FindFirst failed: 0x80040154"},
    };
    for (const auto& c : cases) {
        const auto error =
            com_error_of([&] { pw::throw_if_failed(c.hr, "IUIAutomationElement::FindFirst"); });
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->hresult(), static_cast<std::int32_t>(c.hr));
        EXPECT_STREQ(error->what(), c.message);
    }
}

// ---- Apartments ----

TEST(ComApartmentJoin, AFreshThreadJoinsTheMultithreadedApartmentAndASingleThreadedOneIsRefused) {
    std::thread([] {
        EXPECT_NO_THROW(pw::join_multithreaded_apartment());
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        EXPECT_EQ(type, APTTYPE_MTA);
    }).join();
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        const auto error = com_error_of([] { pw::join_multithreaded_apartment(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->hresult(), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();
}

// ---- References, element arrays and condition records over stand-in objects ----

// Runs a case on a thread of its own: the wrappers join their thread to the multithreaded apartment
// for the thread's life, and the factory's apartment case needs a process where no thread stays in it.
template <class Body>
void on_own_thread(Body body) {
    std::thread(body).join();
}

TEST(ComRef, AdoptedAndSharedReferencesAreReleasedOnceAndMovesDoNotDoubleThem) {
    Counted object;
    {
        auto shared = pw::ComRef<Counted>::share(&object);
        EXPECT_EQ(object.references, 2);
        auto moved = std::move(shared);
        EXPECT_FALSE(shared);
        EXPECT_EQ(object.references, 2);
        object.AddRef();
        pw::ComRef<Counted> adopted = pw::ComRef<Counted>::adopt(&object);
        EXPECT_EQ(object.references, 3);
        moved = std::move(adopted);  // the one it held is released
        EXPECT_EQ(object.references, 2);
        (void)moved.put();  // an out-slot releases what it held first
        EXPECT_EQ(object.references, 1);
    }
    EXPECT_EQ(object.references, 1);
}

// A stand-in object laid out as COM lays one out (a table of entry points first), answering only the
// calls the cases need: its references, and as an element FindFirst, GetCurrentPropertyValue,
// GetCurrentPatternAs and CurrentName (their places in IUIAutomationElement's table). Every other
// place is empty, so a wrapper calling anything else crashes the test instead of passing it.
struct StandInElement {
    const void* const* table;
    long references = 1;
    int calls = 0;
    // What it answers: first `first_answers` in order, one per call, then `answer` for every call.
    std::vector<HRESULT> first_answers;
    HRESULT answer = S_OK;
    StandInElement* cache_request = nullptr;  // what FindFirstBuildCache was handed
    StandInElement* found = nullptr;
    IUnknown* property_value = nullptr;  // answered as a VT_UNKNOWN, as "not supported" is
    IUnknown* pattern = nullptr;
    std::wstring name;
    // As an element whose cache BuildUpdatedCache refreshes: the refreshed copy it answers, and as
    // that copy, the children GetCachedChildren answers (null: none).
    StandInElement* updated = nullptr;
    IUIAutomationElementArray* cached_children = nullptr;
    IUIAutomationCacheRequest* refreshed_with = nullptr;  // what BuildUpdatedCache was handed
    // What it was asked.
    ::TreeScope scope{};
    IUIAutomationCondition* condition = nullptr;
    PROPERTYID property = 0;
    IID pattern_iid{};

    HRESULT take_answer() {
        ++calls;
        if (first_answers.empty()) return answer;
        const HRESULT next = first_answers.front();
        first_answers.erase(first_answers.begin());
        return next;
    }

    static HRESULT STDMETHODCALLTYPE query(StandInElement*, REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE add_ref(StandInElement* self) {
        return static_cast<ULONG>(++self->references);
    }
    static ULONG STDMETHODCALLTYPE release(StandInElement* self) {
        return static_cast<ULONG>(--self->references);
    }
    static HRESULT STDMETHODCALLTYPE find_first(StandInElement* self, ::TreeScope scope,
                                                IUIAutomationCondition* condition,
                                                IUIAutomationElement** out) {
        self->scope = scope;
        self->condition = condition;
        *out = nullptr;
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        if (self->found) {
            ++self->found->references;
            *out = self->found->as<IUIAutomationElement>();
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE find_all(StandInElement* self, ::TreeScope scope, IUIAutomationCondition* condition,
                                              IUIAutomationElementArray** out) {
        self->scope = scope;
        self->condition = condition;
        *out = nullptr;
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE find_first_build_cache(StandInElement* self, ::TreeScope scope,
                                                            IUIAutomationCondition* condition,
                                                            IUIAutomationCacheRequest* request,
                                                            IUIAutomationElement** out) {
        self->cache_request = reinterpret_cast<StandInElement*>(request);
        return find_first(self, scope, condition, out);
    }
    static HRESULT STDMETHODCALLTYPE build_updated_cache(StandInElement* self,
                                                         IUIAutomationCacheRequest* request,
                                                         IUIAutomationElement** out) {
        self->refreshed_with = request;
        *out = nullptr;
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        if (self->updated) {
            ++self->updated->references;
            *out = self->updated->as<IUIAutomationElement>();
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_cached_children(StandInElement* self,
                                                         IUIAutomationElementArray** out) {
        *out = self->cached_children;
        if (*out) (*out)->AddRef();
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE clickable_point(StandInElement* self, POINT* point, BOOL* got) {
        *got = FALSE;
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        *point = POINT{12, 34};
        *got = TRUE;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE property_of(StandInElement* self, PROPERTYID property, VARIANT* out) {
        self->property = property;
        VariantInit(out);
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        if (self->property_value) {
            self->property_value->AddRef();
            out->vt = VT_UNKNOWN;
            out->punkVal = self->property_value;
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE pattern_as(StandInElement* self, PATTERNID, REFIID iid, void** out) {
        self->pattern_iid = iid;
        *out = nullptr;
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        if (self->pattern) {
            self->pattern->AddRef();
            *out = self->pattern;
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE current_name(StandInElement* self, BSTR* out) {
        *out = nullptr;
        if (const HRESULT hr = self->take_answer(); FAILED(hr)) return hr;
        *out = SysAllocStringLen(self->name.data(), static_cast<UINT>(self->name.size()));
        return S_OK;
    }
    static const void* const* element_table() {
        static const void* const* table = [] {
            static const void* slots[128] = {};
            slots[0] = reinterpret_cast<const void*>(&query);
            slots[1] = reinterpret_cast<const void*>(&add_ref);
            slots[2] = reinterpret_cast<const void*>(&release);
            slots[5] = reinterpret_cast<const void*>(&find_first);
            slots[6] = reinterpret_cast<const void*>(&find_all);
            slots[7] = reinterpret_cast<const void*>(&find_first_build_cache);
            slots[9] = reinterpret_cast<const void*>(&build_updated_cache);
            slots[19] = reinterpret_cast<const void*>(&get_cached_children);
            slots[84] = reinterpret_cast<const void*>(&clickable_point);
            slots[10] = reinterpret_cast<const void*>(&property_of);
            slots[14] = reinterpret_cast<const void*>(&pattern_as);
            slots[23] = reinterpret_cast<const void*>(&current_name);
            return slots;
        }();
        return table;
    }
    StandInElement() : table(element_table()) {}
    template <class Interface>
    Interface* as() {
        return reinterpret_cast<Interface*>(this);
    }
};

class StandInArray : public IUIAutomationElementArray {
public:
    explicit StandInArray(std::vector<IUIAutomationElement*> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
        if (FAILED(fail_with)) return fail_with;
        *length = static_cast<int>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) override {
        *element = nullptr;
        if (FAILED(fail_with)) return fail_with;
        if (index < 0 || index >= static_cast<int>(items_.size())) return E_INVALIDARG;
        *element = items_[static_cast<std::size_t>(index)];
        if (*element) (*element)->AddRef();
        return S_OK;
    }
    long references = 1;
    HRESULT fail_with = S_OK;

private:
    std::vector<IUIAutomationElement*> items_;
};

TEST(ComElementArray, ReadsLengthAndElementsInOrderAndReleasesEveryReference) {
    on_own_thread([] {
        StandInElement first;
        StandInElement second;
        StandInArray native({first.as<IUIAutomationElement>(), nullptr, second.as<IUIAutomationElement>()});
        {
            native.AddRef();  // the reference the wrapper adopts, as FindAll hands one over
            const auto array = pw::wrap_element_array(std::make_shared<pw::ComSession>(),
                                                      pw::ComRef<IUIAutomationElementArray>::adopt(&native));
            ASSERT_EQ(array->Length(), 3);
            const auto a = array->GetElement(0);
            const auto b = array->GetElement(2);
            EXPECT_EQ(&pw::raw_element(a), first.as<IUIAutomationElement>());
            EXPECT_EQ(&pw::raw_element(b), second.as<IUIAutomationElement>());
            EXPECT_EQ(array->GetElement(1), nullptr);  // an empty slot is no element
            EXPECT_EQ(first.references, 2);

            const auto out_of_range = com_error_of([&] { (void)array->GetElement(3); });
            ASSERT_TRUE(out_of_range);
            EXPECT_EQ(out_of_range->hresult(), E_INVALIDARG);

            native.fail_with = RPC_E_DISCONNECTED;
            for (const auto& failed : {com_error_of([&] { (void)array->Length(); }),
                                       com_error_of([&] { (void)array->GetElement(0); })}) {
                ASSERT_TRUE(failed);
                EXPECT_EQ(failed->hresult(), RPC_E_DISCONNECTED);
            }
        }
        EXPECT_EQ(native.references, 1);
        EXPECT_EQ(first.references, 1);
        EXPECT_EQ(second.references, 1);
    });
}

TEST(ComElementArray, CachedReadsAnswerOnlyWhatTheSearchFetchedWithoutAskingTheElement) {
    on_own_thread([] {
        StandInElement element;
        StandInArray native({element.as<IUIAutomationElement>()});
        native.AddRef();
        const auto array = pw::wrap_element_array(
            std::make_shared<pw::ComSession>(), pw::ComRef<IUIAutomationElementArray>::adopt(&native),
            uia::CacheRequest{.properties = {UIA_AutomationIdPropertyId}, .patterns = {}});
        const auto fetched = array->GetElement(0);
        // Neither was fetched: refused as the seam says, before any call reaches the element.
        for (const auto& refused :
             {com_error_of([&] { (void)fetched->GetCachedPropertyValue(UIA_NamePropertyId); }),
              com_error_of([&] { (void)fetched->GetCachedPattern(UIA_InvokePatternId); })}) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->hresult(), E_INVALIDARG);
        }
        // An element that no cached search made has nothing cached.
        ++element.references;
        const auto live =
            pw::wrap_element(std::make_shared<pw::ComSession>(),
                             pw::ComRef<IUIAutomationElement>::adopt(element.as<IUIAutomationElement>()));
        const auto uncached =
            com_error_of([&] { (void)live->GetCachedPropertyValue(UIA_AutomationIdPropertyId); });
        ASSERT_TRUE(uncached);
        EXPECT_EQ(uncached->hresult(), E_INVALIDARG);
    });
}

TEST(ComElementArray, ANullArrayIsEmpty) {
    on_own_thread([] {
        const auto array = pw::wrap_element_array(std::make_shared<pw::ComSession>(), {});
        EXPECT_EQ(array->Length(), 0);
        const auto error = com_error_of([&] { (void)array->GetElement(0); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->hresult(), E_INVALIDARG);
        EXPECT_EQ(pw::wrap_element(std::make_shared<pw::ComSession>(), {}), nullptr);
    });
}

TEST(ComConditions, ARecordHoldsItsObjectUntilTheLastCopyGoesAndConditionsFromElsewhereAreRefused) {
    on_own_thread([] {
        StandInElement condition_object;  // stands in for an IUIAutomationCondition
        uia::ConditionPtr copy;
        {
            const auto condition = pw::record_condition(
                uia::Condition{.kind = uia::Condition::Kind::Property,
                               .property = UIA_NamePropertyId,
                               .value = std::string("OK")},
                pw::ComRef<IUIAutomationCondition>::adopt(condition_object.as<IUIAutomationCondition>()));
            EXPECT_EQ(condition->kind, uia::Condition::Kind::Property);
            EXPECT_EQ(condition->value, uia::Variant(std::string("OK")));
            EXPECT_EQ(&pw::raw_condition(condition), condition_object.as<IUIAutomationCondition>());
            copy = condition;
        }
        EXPECT_EQ(condition_object.references, 1);
        copy.reset();
        EXPECT_EQ(condition_object.references, 0);

        // A condition built by hand or by another implementation has no object of ours: refused, and a
        // search with it reaches nothing.
        const auto by_hand =
            std::make_shared<const uia::Condition>(uia::Condition{.kind = uia::Condition::Kind::True});
        StandInElement element;
        ++element.references;
        const auto searched =
            pw::wrap_element(std::make_shared<pw::ComSession>(),
                             pw::ComRef<IUIAutomationElement>::adopt(element.as<IUIAutomationElement>()));
        for (const auto& refused :
             {com_error_of([&] { (void)pw::raw_condition(by_hand); }),
              com_error_of([&] { (void)pw::raw_condition(nullptr); }),
              com_error_of([&] { (void)searched->FindFirst(uia::TreeScope::Descendants, by_hand); }),
              com_error_of([&] { (void)searched->FindAll(uia::TreeScope::Descendants, nullptr); })}) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->hresult(), E_INVALIDARG);
        }
        EXPECT_EQ(element.calls, 0);
        const auto not_ours = com_error_of([] { (void)pw::raw_element(nullptr); });
        ASSERT_TRUE(not_ours);
        EXPECT_EQ(not_ours->hresult(), E_INVALIDARG);
    });
}

}  // namespace

TEST(ComElement, SearchesReadsAndPatternsGoThroughTheElementAndReleaseWhatTheyAnswered) {
    on_own_thread([] {
        StandInElement element;
        StandInElement match;
        StandInElement condition_object;  // stands in for an IUIAutomationCondition
        Counted not_supported;
        Counted pattern_object;
        element.found = &match;
        element.name = L"Caf\u00e9";
        element.property_value = &not_supported;
        element.pattern = &pattern_object;
        {
            const auto session = std::make_shared<pw::ComSession>();
            ++element.references;
            const auto wrapped = pw::wrap_element(
                session, pw::ComRef<IUIAutomationElement>::adopt(element.as<IUIAutomationElement>()));
            const auto condition = pw::record_condition(
                uia::Condition{.kind = uia::Condition::Kind::True},
                pw::ComRef<IUIAutomationCondition>::adopt(condition_object.as<IUIAutomationCondition>()));

            const auto hit = wrapped->FindFirst(uia::TreeScope::Descendants, condition);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(&pw::raw_element(hit), match.as<IUIAutomationElement>());
            EXPECT_EQ(element.scope, TreeScope_Descendants);
            EXPECT_EQ(element.condition, condition_object.as<IUIAutomationCondition>());
            element.found = nullptr;
            EXPECT_EQ(wrapped->FindFirst(uia::TreeScope::Children, condition), nullptr);
            EXPECT_EQ(element.scope, TreeScope_Children);

            EXPECT_EQ(wrapped->CurrentName(), "Caf\u00e9");
            EXPECT_EQ(wrapped->GetCurrentPropertyValue(UIA_GridRowCountPropertyId), uia::Variant());
            EXPECT_EQ(element.property, UIA_GridRowCountPropertyId);

            EXPECT_NE(uia::pattern_as<uia::ValuePattern>(*wrapped), nullptr);
            EXPECT_TRUE(IsEqualIID(element.pattern_iid, IID_IUIAutomationValuePattern));
            EXPECT_NE(uia::pattern_as<uia::SelectionItemPattern>(*wrapped), nullptr);
            EXPECT_TRUE(IsEqualIID(element.pattern_iid, IID_IUIAutomationSelectionItemPattern));
            element.pattern = nullptr;
            EXPECT_EQ(uia::pattern_as<uia::TogglePattern>(*wrapped), nullptr);  // not supported
            const int calls = element.calls;
            EXPECT_EQ(wrapped->GetCurrentPattern(UIA_GridPatternId), nullptr);  // no interface in the seam
            EXPECT_EQ(element.calls, calls);

            element.answer = static_cast<HRESULT>(0x80040201);  // the element is gone
            const auto gone = {
                com_error_of([&] { (void)wrapped->FindFirst(uia::TreeScope::Descendants, condition); }),
                com_error_of([&] { (void)wrapped->CurrentName(); }),
                com_error_of([&] { (void)wrapped->GetCurrentPropertyValue(UIA_NamePropertyId); }),
                com_error_of([&] { (void)wrapped->GetCurrentPattern(UIA_InvokePatternId); })};
            for (const auto& failed : gone) {
                ASSERT_TRUE(failed);
                EXPECT_EQ(failed->hresult(), static_cast<std::int32_t>(0x80040201)) << failed->what();
            }
            EXPECT_STREQ(gone.begin()->value().what(), "IUIAutomationElement::FindFirst failed: 0x80040201");
        }
        // Every reference an answer carried was released with its wrapper or its VARIANT.
        for (const long references :
             {element.references, match.references, not_supported.references, pattern_object.references})
            EXPECT_EQ(references, 1);
        EXPECT_EQ(condition_object.references, 0);
    });
}

// A raw view over stand-in elements: root → first, second.
class StandInWalker : public IUIAutomationTreeWalker {
public:
    StandInElement root, first, second;
    long references = 1;
    HRESULT fail_with = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* e, IUIAutomationElement** out) override {
        return answer(
            e == first.as<IUIAutomationElement>() || e == second.as<IUIAutomationElement>() ? &root : nullptr,
            out);
    }
    HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* e,
                                                   IUIAutomationElement** out) override {
        return answer(e == root.as<IUIAutomationElement>() ? &first : nullptr, out);
    }
    HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* e,
                                                    IUIAutomationElement** out) override {
        return answer(e == first.as<IUIAutomationElement>() ? &second : nullptr, out);
    }
    // Not used by the seam.
    HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement*, IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement*,
                                                        IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE NormalizeElement(IUIAutomationElement*, IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*,
                                                         IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetFirstChildElementBuildCache(IUIAutomationElement*,
                                                             IUIAutomationCacheRequest*,
                                                             IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetLastChildElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*,
                                                            IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetNextSiblingElementBuildCache(IUIAutomationElement*,
                                                              IUIAutomationCacheRequest*,
                                                              IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPreviousSiblingElementBuildCache(IUIAutomationElement*,
                                                                  IUIAutomationCacheRequest*,
                                                                  IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE NormalizeElementBuildCache(IUIAutomationElement*, IUIAutomationCacheRequest*,
                                                         IUIAutomationElement**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Condition(IUIAutomationCondition** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    HRESULT answer(StandInElement* element, IUIAutomationElement** out) {
        *out = nullptr;
        if (FAILED(fail_with)) return fail_with;
        if (element) {
            ++element->references;
            *out = element->as<IUIAutomationElement>();
        }
        return S_OK;
    }
};

TEST(ComTreeWalker, StepsThroughTheRawViewAndEndsWithNoElement) {
    on_own_thread([] {
        StandInWalker native;
        {
            const auto session = std::make_shared<pw::ComSession>();
            native.AddRef();  // the reference the wrapper adopts, as the automation object hands one over
            const auto walker =
                pw::wrap_tree_walker(session, pw::ComRef<IUIAutomationTreeWalker>::adopt(&native));
            ++native.root.references;
            const auto root = pw::wrap_element(
                session, pw::ComRef<IUIAutomationElement>::adopt(native.root.as<IUIAutomationElement>()));

            const auto first = walker->GetFirstChildElement(root);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(&pw::raw_element(first), native.first.as<IUIAutomationElement>());
            const auto second = walker->GetNextSiblingElement(first);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(&pw::raw_element(second), native.second.as<IUIAutomationElement>());
            EXPECT_EQ(walker->GetNextSiblingElement(second), nullptr);
            EXPECT_EQ(walker->GetFirstChildElement(second), nullptr);
            EXPECT_EQ(&pw::raw_element(walker->GetParentElement(second)),
                      native.root.as<IUIAutomationElement>());

            native.fail_with = static_cast<HRESULT>(0x80040201);  // the element is gone
            const auto failed = com_error_of([&] { (void)walker->GetParentElement(first); });
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->hresult(), static_cast<std::int32_t>(0x80040201));
            EXPECT_STREQ(failed->what(), "IUIAutomationTreeWalker::GetParentElement failed: 0x80040201");
            // No element to step from is refused before the walker is asked.
            const auto refused = com_error_of([&] { (void)walker->GetFirstChildElement(nullptr); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->hresult(), E_INVALIDARG);
        }
        for (const long references :
             {native.references, native.root.references, native.first.references, native.second.references})
            EXPECT_EQ(references, 1);
    });
}

namespace {

// A session whose waits before a busy target is asked again cost next to nothing.
std::shared_ptr<pw::ComSession> quick_session() {
    auto session = std::make_shared<pw::ComSession>();
    session->clock = std::make_shared<lumenook::common::ScaledClock>(1000.0);
    return session;
}

pw::ComRef<IUIAutomationElement> adopted(StandInElement& element) {
    ++element.references;
    return pw::ComRef<IUIAutomationElement>::adopt(element.as<IUIAutomationElement>());
}

}  // namespace

// The seam's table read against stand-ins answering each kind of failure: "nothing there" is the
// seam's empty answer where the call has one; a busy target is asked again; a target that did not
// answer, or is gone, or that refused, is a ComError with its HRESULT, asked once, and only the first
// two end a ladder of fallbacks.
TEST(ComFailures, EachHresultReachesTheSeamAsItsKindSays) {
    on_own_thread([] {
        struct Case {
            const char* what;
            HRESULT hr;
            uia::ComFailure kind;
        };
        const Case cases[] = {
            {"UIA_E_NOTSUPPORTED", static_cast<HRESULT>(0x80040204), uia::ComFailure::absent},
            {"UIA_E_NOCLICKABLEPOINT", static_cast<HRESULT>(0x80040202), uia::ComFailure::absent},
            {"E_NOINTERFACE", E_NOINTERFACE, uia::ComFailure::absent},
            {"E_NOTIMPL", E_NOTIMPL, uia::ComFailure::absent},
            {"E_FAIL", E_FAIL, uia::ComFailure::refused},
            {"UIA_E_ELEMENTNOTENABLED", static_cast<HRESULT>(0x80040200), uia::ComFailure::refused},
            {"UIA_E_TIMEOUT", static_cast<HRESULT>(0x80131505), uia::ComFailure::unreachable},
            {"E_ACCESSDENIED", E_ACCESSDENIED, uia::ComFailure::unreachable},
            {"UIA_E_ELEMENTNOTAVAILABLE", static_cast<HRESULT>(0x80040201), uia::ComFailure::stale},
            {"RPC_E_DISCONNECTED", RPC_E_DISCONNECTED, uia::ComFailure::stale},
            {"RPC_E_SERVER_DIED", RPC_E_SERVER_DIED, uia::ComFailure::stale},
            {"RPC_E_SERVER_DIED_DNE", RPC_E_SERVER_DIED_DNE, uia::ComFailure::stale},
            {"CO_E_OBJNOTCONNECTED", CO_E_OBJNOTCONNECTED, uia::ComFailure::stale},
            {"RPC_S_SERVER_UNAVAILABLE", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), uia::ComFailure::stale},
            {"RPC_S_CALL_FAILED", HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), uia::ComFailure::stale},
            {"window gone", HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), uia::ComFailure::stale},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(uia::com_failure_of(static_cast<std::int32_t>(c.hr)), c.kind);
            EXPECT_EQ(uia::ends_fallbacks(static_cast<std::int32_t>(c.hr)),
                      c.kind == uia::ComFailure::unreachable || c.kind == uia::ComFailure::stale);

            StandInElement element;
            StandInElement condition_object;
            {
                const auto wrapped = pw::wrap_element(quick_session(), adopted(element));
                const auto condition = pw::record_condition(
                    uia::Condition{.kind = uia::Condition::Kind::True},
                    pw::ComRef<IUIAutomationCondition>::adopt(condition_object.as<IUIAutomationCondition>()));
                element.answer = c.hr;
                if (c.kind == uia::ComFailure::absent) {
                    EXPECT_EQ(wrapped->FindFirst(uia::TreeScope::Children, condition), nullptr);
                    EXPECT_EQ(wrapped->FindAll(uia::TreeScope::Children, condition)->Length(), 0);
                    EXPECT_EQ(wrapped->GetCurrentPropertyValue(UIA_NamePropertyId), uia::Variant());
                    EXPECT_EQ(wrapped->GetCurrentPattern(UIA_InvokePatternId), nullptr);
                    EXPECT_EQ(wrapped->GetClickablePoint(), std::nullopt);
                    EXPECT_EQ(element.calls, 5);
                } else {
                    const auto failed = com_error_of([&] { (void)wrapped->CurrentName(); });
                    ASSERT_TRUE(failed);
                    EXPECT_EQ(failed->hresult(), static_cast<std::int32_t>(c.hr));
                    const auto search = com_error_of([&] { (void)wrapped->FindFirst(uia::TreeScope::Children, condition); });
                    ASSERT_TRUE(search);
                    EXPECT_EQ(search->hresult(), static_cast<std::int32_t>(c.hr));
                    EXPECT_EQ(element.calls, 2);  // asked once each
                }
            }
            EXPECT_EQ(element.references, 1);
        }
    });
}

// A target that rejects a call as busy is asked again a few times, with a wait before each try: a call
// it answers in the meantime succeeds, one it keeps rejecting fails with the rejection.
TEST(ComFailures, ABusyTargetIsAskedAgainAndAnswersOrFailsWithTheRejection) {
    on_own_thread([] {
        for (const HRESULT busy : {RPC_E_CALL_REJECTED, RPC_E_SERVERCALL_RETRYLATER}) {
            EXPECT_EQ(uia::com_failure_of(static_cast<std::int32_t>(busy)), uia::ComFailure::retry);
            StandInElement element;
            element.name = L"Form 1040";
            const auto wrapped = pw::wrap_element(quick_session(), adopted(element));
            element.first_answers = {busy, busy};
            EXPECT_EQ(wrapped->CurrentName(), "Form 1040");
            EXPECT_EQ(element.calls, 3);

            element.calls = 0;
            element.answer = busy;
            const auto failed = com_error_of([&] { (void)wrapped->CurrentName(); });
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->hresult(), static_cast<std::int32_t>(busy));
            EXPECT_EQ(element.calls, 1 + static_cast<int>(std::size(pw::kBusyRetryWaits)));
        }
    });
}

// With the raw view's cache request in the session, a search walks the raw view: it goes through
// FindFirstBuildCache with that request, and what it finds is an ordinary live element.
TEST(ComFailures, ASessionWithTheRawViewSearchesThroughItsCacheRequest) {
    on_own_thread([] {
        StandInElement element;
        StandInElement match;
        StandInElement condition_object;
        StandInElement request;  // stands in for an IUIAutomationCacheRequest
        element.found = &match;
        {
            auto session = quick_session();
            ++request.references;
            session->raw_view_search =
                pw::ComRef<IUIAutomationCacheRequest>::adopt(request.as<IUIAutomationCacheRequest>());
            const auto wrapped = pw::wrap_element(session, adopted(element));
            const auto condition = pw::record_condition(
                uia::Condition{.kind = uia::Condition::Kind::True},
                pw::ComRef<IUIAutomationCondition>::adopt(condition_object.as<IUIAutomationCondition>()));
            const auto hit = wrapped->FindFirst(uia::TreeScope::Descendants, condition);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(&pw::raw_element(hit), match.as<IUIAutomationElement>());
            EXPECT_EQ(element.cache_request, &request);
            EXPECT_EQ(element.scope, TreeScope_Descendants);
            const auto refused = com_error_of([&] { (void)hit->GetCachedPropertyValue(UIA_NamePropertyId); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->hresult(), E_INVALIDARG);
        }
        for (const long references : {element.references, match.references, request.references})
            EXPECT_EQ(references, 1);
    });
}

namespace {

// A cache request that records what it is told.
class StandInCacheRequest : public IUIAutomationCacheRequest {
public:
    long references = 1;
    std::vector<PROPERTYID> properties;
    std::vector<PATTERNID> patterns;
    ::TreeScope scope = TreeScope_Element;
    IUIAutomationCondition* filter = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE AddProperty(PROPERTYID property) override {
        properties.push_back(property);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddPattern(PATTERNID pattern) override {
        patterns.push_back(pattern);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCacheRequest** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_TreeScope(::TreeScope* out) override {
        *out = scope;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreeScope(::TreeScope value) override {
        scope = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TreeFilter(IUIAutomationCondition** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition* value) override {
        filter = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AutomationElementMode(AutomationElementMode* out) override {
        *out = AutomationElementMode_Full;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AutomationElementMode(AutomationElementMode) override { return E_NOTIMPL; }
};

// An automation object that answers only CreateCacheRequest (its place after IUnknown's 3 and 17 of
// IUIAutomation's entries), with `request`.
struct StandInRequestMaker {
    const void* const* table;
    long references = 1;
    StandInCacheRequest* request = nullptr;

    static ULONG STDMETHODCALLTYPE add_ref(StandInRequestMaker* self) {
        return static_cast<ULONG>(++self->references);
    }
    static ULONG STDMETHODCALLTYPE release(StandInRequestMaker* self) {
        return static_cast<ULONG>(--self->references);
    }
    static HRESULT STDMETHODCALLTYPE create(StandInRequestMaker* self, IUIAutomationCacheRequest** out) {
        self->request->AddRef();
        *out = self->request;
        return S_OK;
    }
    StandInRequestMaker() {
        static const void* slots[32] = {};
        slots[1] = reinterpret_cast<const void*>(&add_ref);
        slots[2] = reinterpret_cast<const void*>(&release);
        slots[20] = reinterpret_cast<const void*>(&create);
        table = slots;
    }
};

}  // namespace

// A walk lists an element's children in one call: the element's cache is refreshed (BuildUpdatedCache)
// with a request over its children in the raw view that names what the walk compares, and the
// children are read back from that cache. Properties the request did not name are refused, not fetched.
TEST(ComChildren, TheChildrenComeFromOneRefreshOfTheElementsCacheInTheRawView) {
    on_own_thread([] {
        StandInElement parent;
        StandInElement refreshed;
        StandInElement first;
        StandInElement second;
        StandInElement raw_view;  // stands in for the raw view's condition
        StandInArray children({first.as<IUIAutomationElement>(), second.as<IUIAutomationElement>()});
        StandInCacheRequest request;
        StandInRequestMaker maker;
        maker.request = &request;
        parent.updated = &refreshed;
        refreshed.cached_children = &children;
        {
            auto session = quick_session();
            ++maker.references;
            session->automation = pw::ComRef<IUIAutomation>::adopt(reinterpret_cast<IUIAutomation*>(&maker));
            ++raw_view.references;
            session->raw_view_condition =
                pw::ComRef<IUIAutomationCondition>::adopt(raw_view.as<IUIAutomationCondition>());
            const auto wrapped = pw::wrap_element(session, adopted(parent));
            const uia::CacheRequest compared{
                .properties = {UIA_AutomationIdPropertyId, UIA_ControlTypePropertyId}};

            const auto listed = wrapped->GetChildrenBuildCache(compared);
            ASSERT_EQ(listed->Length(), 2);
            EXPECT_EQ(&pw::raw_element(listed->GetElement(0)), first.as<IUIAutomationElement>());
            EXPECT_EQ(&pw::raw_element(listed->GetElement(1)), second.as<IUIAutomationElement>());
            EXPECT_EQ(parent.calls, 1);
            EXPECT_EQ(parent.refreshed_with, &request);
            EXPECT_EQ(request.properties,
                      (std::vector<PROPERTYID>{UIA_AutomationIdPropertyId, UIA_ControlTypePropertyId}));
            EXPECT_EQ(request.scope, static_cast<::TreeScope>(TreeScope_Element | TreeScope_Children));
            EXPECT_EQ(request.filter, raw_view.as<IUIAutomationCondition>());
            const auto refused = com_error_of(
                [&] { (void)listed->GetElement(0)->GetCachedPropertyValue(UIA_NamePropertyId); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->hresult(), E_INVALIDARG);

            // An element without children answers no array: an empty list.
            refreshed.cached_children = nullptr;
            EXPECT_EQ(wrapped->GetChildrenBuildCache(compared)->Length(), 0);
            // A gone element fails the one call with its HRESULT.
            parent.answer = static_cast<HRESULT>(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
            const auto gone = com_error_of([&] { (void)wrapped->GetChildrenBuildCache(compared); });
            ASSERT_TRUE(gone);
            EXPECT_EQ(gone->hresult(), uia::UIA_E_ELEMENTNOTAVAILABLE);
        }
        for (const long references :
             {parent.references, refreshed.references, first.references, second.references,
              raw_view.references, children.references, request.references, maker.references})
            EXPECT_EQ(references, 1);
    });
}

namespace {

// An automation object as far as configure_automation asks it: QueryInterface for IUIAutomation2 (which
// it answers with itself, or refuses, as the first version does) and IUIAutomation2's three setters,
// at their places after IUnknown's 3 and IUIAutomation's 55 entries.
struct StandInAutomation {
    const void* const* table;
    bool second_version = true;
    long references = 1;
    std::optional<BOOL> auto_set_focus;
    std::optional<DWORD> connection_timeout;
    std::optional<DWORD> transaction_timeout;

    static HRESULT STDMETHODCALLTYPE query(StandInAutomation* self, REFIID iid, void** out) {
        *out = nullptr;
        if (!self->second_version || !IsEqualIID(iid, IID_IUIAutomation2)) return E_NOINTERFACE;
        ++self->references;
        *out = self;
        return S_OK;
    }
    static ULONG STDMETHODCALLTYPE add_ref(StandInAutomation* self) { return static_cast<ULONG>(++self->references); }
    static ULONG STDMETHODCALLTYPE release(StandInAutomation* self) { return static_cast<ULONG>(--self->references); }
    static HRESULT STDMETHODCALLTYPE put_focus(StandInAutomation* self, BOOL value) {
        self->auto_set_focus = value;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE put_connection(StandInAutomation* self, DWORD value) {
        self->connection_timeout = value;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE put_transaction(StandInAutomation* self, DWORD value) {
        self->transaction_timeout = value;
        return S_OK;
    }
    StandInAutomation() {
        static const void* slots[64] = {};
        slots[0] = reinterpret_cast<const void*>(&query);
        slots[1] = reinterpret_cast<const void*>(&add_ref);
        slots[2] = reinterpret_cast<const void*>(&release);
        slots[59] = reinterpret_cast<const void*>(&put_focus);
        slots[61] = reinterpret_cast<const void*>(&put_connection);
        slots[63] = reinterpret_cast<const void*>(&put_transaction);
        table = slots;
    }
};

}  // namespace

// The newer automation object is told to leave the focus alone and to give up on a provider that does
// not answer; the first version, which has neither setting, is left as it is.
TEST(ComAutomationSettings, AutoSetFocusGoesOffAndBothTimeoutsAreSetWhereTheObjectHasThem) {
    StandInAutomation newer;
    const auto set = pw::configure_automation(*reinterpret_cast<IUIAutomation*>(&newer));
    EXPECT_TRUE(set.focus_left_alone);
    EXPECT_TRUE(set.timeouts_set);
    EXPECT_EQ(newer.auto_set_focus, FALSE);
    EXPECT_EQ(newer.connection_timeout, pw::kConnectionTimeoutMs);
    EXPECT_EQ(newer.transaction_timeout, pw::kTransactionTimeoutMs);
    EXPECT_EQ(newer.references, 1);

    StandInAutomation first;
    first.second_version = false;
    const auto none = pw::configure_automation(*reinterpret_cast<IUIAutomation*>(&first));
    EXPECT_FALSE(none.focus_left_alone);
    EXPECT_FALSE(none.timeouts_set);
    EXPECT_FALSE(first.auto_set_focus);
    EXPECT_EQ(first.references, 1);
}
