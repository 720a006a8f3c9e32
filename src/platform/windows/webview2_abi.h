// The web engine's COM interfaces, declared here from their published layout: only
// the ones the program calls or implements, in the plain-C vtable form (a struct of
// function pointers per interface), so that every slot's position is checked at
// compile time against the interface's known vtable length. Slots the program never
// calls are kept as unnamed padding of the right size.
#pragma once

#include <windows.h>
// After windows.h:
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

namespace veluna::win::wv2 {

// An IID from its registry text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
constexpr GUID guid(const char (&s)[37]) {
  // The array reference only accepts a literal of exactly 36 characters plus its terminator, so
  // text of any other length fails to compile. Digits map to 0-9 and lowercase a-f to 10-15; any
  // other character is taken as an uppercase letter, so 'C' gives 'C' - 'A' + 10 = 12.
  auto hex = [](char c) -> unsigned {
    return c >= '0' && c <= '9'   ? unsigned(c - '0')
           : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                  : unsigned(c - 'A' + 10);
  };
  // Reads `digits` characters starting at index `at`, most significant first, shifting the value
  // left four bits per character. For the text "00ff" it goes 0x0, 0x00, 0x00f and then 0x00ff.
  auto field = [&](int at, int digits) {
    std::uint32_t v = 0;
    // Eight digits fill exactly 32 bits, so for Data1 the first digit ends in bits 28-31 and
    // nothing is shifted out; shorter fields are narrowed by the casts below.
    for (int i = 0; i < digits; ++i) v = (v << 4) | hex(s[at + i]);
    return v;
  };
  // Value-initialized so every member, Data4 included, holds a value during constant evaluation
  // before the fields are filled in.
  GUID g{};
  // Characters 0-7 make the first group; index 8 is the first hyphen, which no field reads.
  g.Data1 = field(0, 8);
  // Characters 9-12; the hyphen at 13 is skipped. Four hex digits never exceed 0xffff, so the
  // narrowing to unsigned short keeps the whole value.
  g.Data2 = static_cast<unsigned short>(field(9, 4));
  g.Data3 = static_cast<unsigned short>(field(14, 4));
  // Start index of each two-digit byte: 19 and 21 cover the fourth group (19-22), the hyphen at 23
  // is skipped, and 24 through 34 cover the twelve digits of the last group in six pairs.
  constexpr int kTail[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  // Bytes are stored in text order with no reordering, so the last two characters of the text
  // become Data4[7]; the assertion at the end of the file checks this for one IID.
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(field(kTail[i], 2));
  return g;
}

// Filled by an add_ method through its out pointer and later passed by value to the matching
// remove_ method; it must stay 8 bytes, which is asserted below.
struct EventRegistrationToken {
  INT64 value;
};

// The member order is the in-memory layout, and the value travels by value in four bytes to
// put_DefaultBackgroundColor; both facts are checked at the end of the file.
struct Color {  // alpha first; only 0 and 255 are accepted for the default background
  BYTE A, R, G, B;
};

// The fixed 32-bit underlying type matches the 4-byte value the engine writes through get_State's
// out pointer.
enum DownloadState : std::int32_t {
  kDownloadInProgress = 0,
  kDownloadInterrupted = 1,
  // Any other int32 value still fits in this enum because its underlying type is fixed, so code
  // switching on a state has to handle values that are not named here.
  kDownloadCompleted = 2
};

// Why a download is interrupted (the values the program tells apart).
enum DownloadInterruptReason : std::int32_t {
  // Only four reasons are named, yet get_InterruptReason can write any 32-bit value into this
  // fixed-width enum; comparisons should not assume the result is one of these.
  kInterruptNone = 0,
  kInterruptNetworkFailed = 12,
  kInterruptUserCanceled = 26,
  kInterruptUserPaused = 28
};

// Why the view is given the keyboard focus.
enum MoveFocusReason : std::int32_t {
  // Passed by value to the controller's MoveFocus in slot 12.
  kMoveFocusProgrammatic = 0,
  kMoveFocusNext = 1,
  kMoveFocusPrevious = 2
};

// Which of the engine's processes failed (the kinds the program tells apart).
enum ProcessFailedKind : std::int32_t {
  // As with the other enums, a kind not listed here still arrives intact because the underlying
  // type is a fixed 32 bits.
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,
};

// Slots 0-2 of every interface.
#define VELUNA_WV2_UNKNOWN(Self)                                                    \
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self * self, REFIID riid, void** out); \
  ULONG(STDMETHODCALLTYPE* AddRef)(Self * self);                                    \
  ULONG(STDMETHODCALLTYPE* Release)(Self * self)

// Declares the vtable struct ahead of its definition, so vtables defined later can name each
// other's interface types in their signatures. The interface struct holds only the table pointer,
// which gives a pointer to it the shape of a COM interface pointer, and iid is a static member, so
// it adds nothing to that shape and is computed at compile time by guid.
#define VELUNA_WV2_INTERFACE(Name, iid_text)    \
  struct Name##Vtbl;                            \
  struct Name {                                 \
    const Name##Vtbl* lpVtbl;                   \
    static constexpr GUID iid = guid(iid_text); \
  }

VELUNA_WV2_INTERFACE(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
VELUNA_WV2_INTERFACE(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
// Controller2, 3 and 4 are separate COM interfaces, each with its own IID; a pointer to one is
// obtained from a controller through QueryInterface with that type's iid.
VELUNA_WV2_INTERFACE(ICoreWebView2Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab");
VELUNA_WV2_INTERFACE(ICoreWebView2Controller3, "f9614724-5d2b-41dc-aef7-73d62b51543b");
VELUNA_WV2_INTERFACE(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e");
VELUNA_WV2_INTERFACE(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e");
// A distinct interface from ICoreWebView2; its table is laid out as ICoreWebView2's table followed
// by further slots, defined further down.
VELUNA_WV2_INTERFACE(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302");
VELUNA_WV2_INTERFACE(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
// The event-argument interfaces from here to the handlers are implemented by the engine and handed
// to a handler's Invoke, which then calls into them.
VELUNA_WV2_INTERFACE(ICoreWebView2NavigationStartingEventArgs,
                     "5b495469-e119-438a-9b18-7604f25f2e49");
VELUNA_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs,
                     "34acb11c-fc37-4418-9132-f9c21d1eafb9");
VELUNA_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs,
                     "0f99a40c-e962-4207-9e92-e3d542eff849");
VELUNA_WV2_INTERFACE(ICoreWebView2DownloadStartingEventArgs,
                     "e99bbe21-43e9-4544-a732-282764eafa60");
VELUNA_WV2_INTERFACE(ICoreWebView2DownloadOperation, "3d6b6cf2-afe1-44c7-a995-c65117714336");
VELUNA_WV2_INTERFACE(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
VELUNA_WV2_INTERFACE(ICoreWebView2ContentLoadingEventArgs, "0c8a1275-9b6b-4901-87ad-70df25bafa6e");
VELUNA_WV2_INTERFACE(ICoreWebView2SourceChangedEventArgs, "31e0e545-1dba-4266-8914-f63848a1f7d7");
VELUNA_WV2_INTERFACE(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");

// Handlers: implemented by the program, one own slot (Invoke).
VELUNA_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                     "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
VELUNA_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                     "6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
VELUNA_WV2_INTERFACE(ICoreWebView2NavigationStartingEventHandler,
                     "9adbe429-f36d-432b-9ddc-f8881fbd76e3");
VELUNA_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler,
                     "d4c185fe-c81c-4989-97af-2d3fa7ab5651");
VELUNA_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler,
                     "57213f19-00e6-49fa-8e07-898ea01ecbd2");
VELUNA_WV2_INTERFACE(ICoreWebView2DownloadStartingEventHandler,
                     "efedc989-c396-41ca-83f7-07f845a55724");
// Unlike the other event handlers, its sender is the download operation rather than the view, as
// its Invoke signature further down shows.
VELUNA_WV2_INTERFACE(ICoreWebView2StateChangedEventHandler, "81336594-7ede-4ba9-bf71-acf0a95b58dd");
VELUNA_WV2_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                     "b99369f3-9b11-47b5-bc6f-8e7895fcea17");
VELUNA_WV2_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler,
                     "49511172-cc67-4bca-9923-137112f4c4cc");
VELUNA_WV2_INTERFACE(ICoreWebView2ContentLoadingEventHandler,
                     "364471e7-f2be-4910-bdba-d72077d51c4b");
VELUNA_WV2_INTERFACE(ICoreWebView2SourceChangedEventHandler,
                     "3c067f9f-5388-4772-8b48-79f7ef1ab37c");
VELUNA_WV2_INTERFACE(ICoreWebView2ProcessFailedEventHandler,
                     "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");

#undef VELUNA_WV2_INTERFACE

// Passed as NULL by the program: the data folder is a direct argument.
struct ICoreWebView2EnvironmentOptions;

// Fills slots `from` through `to` inclusive with pointer-sized entries, so PAD(7, 11) takes five
// slots. The member name includes `from`, which keeps it unique within one struct because no two
// pads begin at the same slot.
#define VELUNA_WV2_PAD(from, to) void* pad_##from[(to) - (from) + 1]

// Three IUnknown slots, CreateCoreWebView2Controller in slot 3 and padding over 4-7, eight slots
// in total.
struct ICoreWebView2EnvironmentVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2Environment);
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment* self, HWND parent,
   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  // Nothing embeds this table, so the trailing padding changes nothing at run time; it exists so
  // the length assertion can confirm the interface has eight slots.
  VELUNA_WV2_PAD(4, 7);
};

// Twenty-six slots, and this struct is embedded whole as the start of the Controller2 table, so
// every slot here must have its exact size for the later interfaces' slot numbers to line up.
struct ICoreWebView2ControllerVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2Controller);
  VELUNA_WV2_PAD(3, 3);
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller* self, BOOL visible);
  VELUNA_WV2_PAD(5, 5);
  // RECT is passed by value, so the engine receives the four coordinates themselves rather than a
  // pointer to them.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller* self, RECT bounds);
  VELUNA_WV2_PAD(7, 11);
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller* self, MoveFocusReason reason);
  // Ten unused slots (13 through 22) separate MoveFocus from the last three methods.
  VELUNA_WV2_PAD(13, 22);
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller* self);
  HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller* self);
  // The last slot of this interface is 25, which makes its length 26; Controller2's own slots
  // therefore begin at 26.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller* self, ICoreWebView2** out);
};

// Embedding the whole Controller table as the first member continues the slot numbering where it
// ended, and it lets a Controller2 table be read as a Controller table through `base`.
struct ICoreWebView2Controller2Vtbl {
  ICoreWebView2ControllerVtbl base;
  VELUNA_WV2_PAD(26, 26);
  // Slot 27 takes a Color by value, which must be exactly four bytes for the argument to line up
  // with what the engine expects.
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(ICoreWebView2Controller2* self, Color c);
};

// Controller 3 adds slots 28-35 (rasterization scale, bounds mode), none called here.
struct ICoreWebView2Controller3Vtbl {
  ICoreWebView2Controller2Vtbl base;
  // Exactly eight slots: one fewer would move get_AllowExternalDrop to slot 35, and the slot
  // assertion for it would then fail.
  VELUNA_WV2_PAD(28, 35);
};

// The two methods added here occupy slots 36 and 37, which gives a total length of 38.
struct ICoreWebView2Controller4Vtbl {
  ICoreWebView2Controller3Vtbl base;
  HRESULT(STDMETHODCALLTYPE* get_AllowExternalDrop)(ICoreWebView2Controller4* self, BOOL* v);
  HRESULT(STDMETHODCALLTYPE* put_AllowExternalDrop)(ICoreWebView2Controller4* self, BOOL v);
};

// Sixty-one slots. Methods are named only where the program calls them, and add_/remove_ pairs sit
// in adjacent slots, each add_ directly before its remove_.
struct ICoreWebView2Vtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2);
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2* self, ICoreWebView2Settings** out);
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2* self, LPCWSTR uri);
  // Slot 6, between Navigate in slot 5 and add_NavigationStarting in slot 7.
  VELUNA_WV2_PAD(6, 6);
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (ICoreWebView2* self, ICoreWebView2NavigationStartingEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)
  (ICoreWebView2* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* add_ContentLoading)
  (ICoreWebView2* self, ICoreWebView2ContentLoadingEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ContentLoading)
  (ICoreWebView2* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* add_SourceChanged)
  (ICoreWebView2* self, ICoreWebView2SourceChangedEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_SourceChanged)
  (ICoreWebView2* self, EventRegistrationToken token);
  // Twelve slots, 13 through 24, separate the source-change pair from the process-failure pair.
  VELUNA_WV2_PAD(13, 24);
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)
  (ICoreWebView2* self, ICoreWebView2ProcessFailedEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)
  (ICoreWebView2* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (ICoreWebView2* self, LPCWSTR script,
   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
  // Slot 28 separates AddScriptToExecuteOnDocumentCreated in slot 27 from ExecuteScript in slot
  // 29.
  VELUNA_WV2_PAD(28, 28);
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)
  (ICoreWebView2* self, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler);
  VELUNA_WV2_PAD(30, 30);
  HRESULT(STDMETHODCALLTYPE* Reload)(ICoreWebView2* self);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(ICoreWebView2* self, LPCWSTR json);
  VELUNA_WV2_PAD(33, 33);
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
  (ICoreWebView2* self, ICoreWebView2WebMessageReceivedEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_WebMessageReceived)
  (ICoreWebView2* self, EventRegistrationToken token);
  // Eight slots (36-43) between the web-message pair and the new-window pair.
  VELUNA_WV2_PAD(36, 43);
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (ICoreWebView2* self, ICoreWebView2NewWindowRequestedEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)
  (ICoreWebView2* self, EventRegistrationToken token);
  // This trailing padding matters at run time: ICoreWebView2_4's table embeds this struct, and
  // without slots 46-60 add_DownloadStarting would land at slot 46 instead of 75.
  VELUNA_WV2_PAD(46, 60);
};

// ICoreWebView2_4 extends ICoreWebView2 through _2 (slots 61-67) and _3 (68-72).
struct ICoreWebView2_4Vtbl {
  ICoreWebView2Vtbl base;
  // Fourteen slots: 61-72 for the intermediate interfaces named above, plus 73 and 74, which are
  // this interface's own first two slots and are never called here.
  VELUNA_WV2_PAD(61, 74);
  // The self parameter is an ICoreWebView2_4 pointer, so the call must go through a pointer
  // obtained with ICoreWebView2_4::iid and not through a plain ICoreWebView2 pointer.
  HRESULT(STDMETHODCALLTYPE* add_DownloadStarting)
  (ICoreWebView2_4* self, ICoreWebView2DownloadStartingEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_DownloadStarting)
  (ICoreWebView2_4* self, EventRegistrationToken token);
};

// Twenty-one slots; only five setters are named, and every gap between them is padded so each
// setter keeps its exact slot number.
struct ICoreWebView2SettingsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2Settings);
  VELUNA_WV2_PAD(3, 3);
  HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(ICoreWebView2Settings* self, BOOL v);
  VELUNA_WV2_PAD(5, 5);
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(ICoreWebView2Settings* self, BOOL v);
  VELUNA_WV2_PAD(7, 9);
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings* self, BOOL v);
  VELUNA_WV2_PAD(11, 11);
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings* self, BOOL v);
  VELUNA_WV2_PAD(13, 15);
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(ICoreWebView2Settings* self, BOOL v);
  VELUNA_WV2_PAD(17, 20);
};

// Ten slots: three getters in 3-5, padding over 6-7, put_Cancel in slot 8 and one trailing padded
// slot.
struct ICoreWebView2NavigationStartingEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2NavigationStartingEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri);
  // The engine writes the flag through the BOOL pointer; the caller supplies the storage.
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL* v);
  HRESULT(STDMETHODCALLTYPE* get_IsRedirected)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL* v);
  VELUNA_WV2_PAD(6, 7);
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs* self, BOOL v);
  VELUNA_WV2_PAD(9, 9);
};

// Eleven slots: get_Uri in slot 3, put_Handled in slot 6, and padding around both.
struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2NewWindowRequestedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* uri);
  VELUNA_WV2_PAD(4, 5);
  HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs* self, BOOL v);
  VELUNA_WV2_PAD(7, 10);
};

// Six slots with no padding at all, because the three methods named here are this interface's only
// own methods.
struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* v);
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* v);
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* v);
};

// Eleven slots ending at GetDeferral in slot 10, so this table needs no trailing padding.
struct ICoreWebView2DownloadStartingEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2DownloadStartingEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_DownloadOperation)
  (ICoreWebView2DownloadStartingEventArgs* self, ICoreWebView2DownloadOperation** out);
  VELUNA_WV2_PAD(4, 4);
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2DownloadStartingEventArgs* self, BOOL v);
  // The getter and setter for the result path are adjacent, in slots 6 and 7.
  HRESULT(STDMETHODCALLTYPE* get_ResultFilePath)
  (ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* path);
  HRESULT(STDMETHODCALLTYPE* put_ResultFilePath)
  (ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR path);
  VELUNA_WV2_PAD(8, 8);
  HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2DownloadStartingEventArgs* self, BOOL v);
  // The deferral handed back here has its own small table, in which Complete is slot 3.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2DownloadStartingEventArgs* self, ICoreWebView2Deferral** out);
};

// Twenty-two slots; add_StateChanged in slot 7 registers a handler whose Invoke receives this
// operation as its sender.
struct ICoreWebView2DownloadOperationVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2DownloadOperation);
  VELUNA_WV2_PAD(3, 6);
  HRESULT(STDMETHODCALLTYPE* add_StateChanged)
  (ICoreWebView2DownloadOperation* self, ICoreWebView2StateChangedEventHandler* handler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_StateChanged)
  (ICoreWebView2DownloadOperation* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2DownloadOperation* self, LPWSTR* uri);
  VELUNA_WV2_PAD(10, 14);
  HRESULT(STDMETHODCALLTYPE* get_ResultFilePath)(ICoreWebView2DownloadOperation* self, LPWSTR* v);
  // Both out parameters point at fixed 4-byte enums, which matches the size of the value the
  // engine writes.
  HRESULT(STDMETHODCALLTYPE* get_State)(ICoreWebView2DownloadOperation* self, DownloadState* v);
  HRESULT(STDMETHODCALLTYPE* get_InterruptReason)
  (ICoreWebView2DownloadOperation* self, DownloadInterruptReason* v);
  // Trailing padding (slots 18-21) that only makes the length assertion hold; no other table
  // embeds this one.
  VELUNA_WV2_PAD(18, 21);
};

// Four slots: the three IUnknown methods followed by Complete.
struct ICoreWebView2DeferralVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2Deferral);
  HRESULT(STDMETHODCALLTYPE* Complete)(ICoreWebView2Deferral* self);
};

struct ICoreWebView2ContentLoadingEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2ContentLoadingEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_IsErrorPage)(ICoreWebView2ContentLoadingEventArgs* self, BOOL* v);
  // The identifier arrives as a 64-bit unsigned value through the out pointer.
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)
  (ICoreWebView2ContentLoadingEventArgs* self, UINT64* v);
};

struct ICoreWebView2SourceChangedEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2SourceChangedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_IsNewDocument)(ICoreWebView2SourceChangedEventArgs* self, BOOL* v);
};

// Four slots; only the interface's first own method is declared, and the length assertion fixes
// the table at exactly four.
struct ICoreWebView2ProcessFailedEventArgsVtbl {
  VELUNA_WV2_UNKNOWN(ICoreWebView2ProcessFailedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)
  (ICoreWebView2ProcessFailedEventArgs* self, ProcessFailedKind* v);
};

// Builds the table of a handler the program implements: the three IUnknown slots, then Invoke in
// slot 3 with `self` followed by the listed parameters. __VA_ARGS__ carries that list even though
// it contains commas.
#define VELUNA_WV2_HANDLER(Name, ...)                             \
  struct Name##Vtbl {                                             \
    VELUNA_WV2_UNKNOWN(Name);                                     \
    HRESULT(STDMETHODCALLTYPE* Invoke)(Name * self, __VA_ARGS__); \
  }

// Completion handlers take the outcome HRESULT first and the created object second.
VELUNA_WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT error,
                   ICoreWebView2Environment* result);
VELUNA_WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT error,
                   ICoreWebView2Controller* result);
VELUNA_WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2* sender,
                   ICoreWebView2NavigationStartingEventArgs* args);
VELUNA_WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2* sender,
                   ICoreWebView2NewWindowRequestedEventArgs* args);
VELUNA_WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2* sender,
                   ICoreWebView2WebMessageReceivedEventArgs* args);
VELUNA_WV2_HANDLER(ICoreWebView2DownloadStartingEventHandler, ICoreWebView2* sender,
                   ICoreWebView2DownloadStartingEventArgs* args);
// The event arguments reach this handler only as an IUnknown pointer.
VELUNA_WV2_HANDLER(ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation* sender,
                   IUnknown* args);
VELUNA_WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT error,
                   LPCWSTR id);
// The script's result arrives as JSON text alongside the outcome code.
VELUNA_WV2_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT error, LPCWSTR result_json);
VELUNA_WV2_HANDLER(ICoreWebView2ContentLoadingEventHandler, ICoreWebView2* sender,
                   ICoreWebView2ContentLoadingEventArgs* args);
VELUNA_WV2_HANDLER(ICoreWebView2SourceChangedEventHandler, ICoreWebView2* sender,
                   ICoreWebView2SourceChangedEventArgs* args);
VELUNA_WV2_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2* sender,
                   ICoreWebView2ProcessFailedEventArgs* args);

#undef VELUNA_WV2_HANDLER
#undef VELUNA_WV2_PAD
#undef VELUNA_WV2_UNKNOWN

// The loader's entry point that starts an environment.
using CreateEnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// ---------------------------------------------------------------------------
// Layout checks: each vtable has its interface's length, and each named method sits in
// its slot.

namespace layout {
// Lengths and offsets are counted in pointer-sized slots, so the same numbers hold on both 32-bit
// and 64-bit builds.
constexpr std::size_t kSlot = sizeof(void*);
template <class Vtbl>
constexpr std::size_t length() {
  // Fails the build if a table size is not a whole number of slots, since the division below would
  // otherwise silently round down.
  static_assert(sizeof(Vtbl) % kSlot == 0);
  // On a 64-bit build the Controller table is 26 × 8 = 208 bytes, and 208 / 8 gives back 26.
  return sizeof(Vtbl) / kSlot;
}
}  // namespace layout

// Compares the member's byte offset with n slots, for example put_Bounds at 6 × 8 = 48 bytes on a
// 64-bit build; the message text names the table and member that failed.
#define VELUNA_WV2_SLOT(Vtbl, member, n) \
  static_assert(offsetof(Vtbl, member) == (n)*layout::kSlot, #Vtbl "::" #member)

// Each number is the interface's total slot count, inherited slots included.
static_assert(layout::length<ICoreWebView2EnvironmentVtbl>() == 8);
static_assert(layout::length<ICoreWebView2ControllerVtbl>() == 26);
// 26 inherited slots plus slots 26 and 27 give 28.
static_assert(layout::length<ICoreWebView2Controller2Vtbl>() == 28);
// 28 inherited slots plus the eight padded slots give 36.
static_assert(layout::length<ICoreWebView2Controller3Vtbl>() == 36);
static_assert(layout::length<ICoreWebView2Controller4Vtbl>() == 38);
static_assert(layout::length<ICoreWebView2Vtbl>() == 61);
// 61 inherited slots plus 14 padded and 2 named slots give 77.
static_assert(layout::length<ICoreWebView2_4Vtbl>() == 77);
static_assert(layout::length<ICoreWebView2SettingsVtbl>() == 21);
static_assert(layout::length<ICoreWebView2NavigationStartingEventArgsVtbl>() == 10);
static_assert(layout::length<ICoreWebView2NewWindowRequestedEventArgsVtbl>() == 11);
static_assert(layout::length<ICoreWebView2WebMessageReceivedEventArgsVtbl>() == 6);
static_assert(layout::length<ICoreWebView2DownloadStartingEventArgsVtbl>() == 11);
static_assert(layout::length<ICoreWebView2DownloadOperationVtbl>() == 22);
static_assert(layout::length<ICoreWebView2DeferralVtbl>() == 4);
static_assert(layout::length<ICoreWebView2ContentLoadingEventArgsVtbl>() == 5);
static_assert(layout::length<ICoreWebView2SourceChangedEventArgsVtbl>() == 4);
static_assert(layout::length<ICoreWebView2ProcessFailedEventArgsVtbl>() == 4);
// Every handler's table is three IUnknown slots plus Invoke.
static_assert(layout::length<ICoreWebView2ContentLoadingEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2SourceChangedEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2ProcessFailedEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl>() ==
              4);
static_assert(layout::length<ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2NavigationStartingEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2NewWindowRequestedEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2WebMessageReceivedEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2DownloadStartingEventHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2StateChangedEventHandlerVtbl>() == 4);
static_assert(
    layout::length<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl>() == 4);
static_assert(layout::length<ICoreWebView2ExecuteScriptCompletedHandlerVtbl>() == 4);

// Only named members are checked; the padding between them is pinned down by these offsets
// together with the length checks above.
VELUNA_WV2_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3);
VELUNA_WV2_SLOT(ICoreWebView2ControllerVtbl, put_IsVisible, 4);
VELUNA_WV2_SLOT(ICoreWebView2ControllerVtbl, put_Bounds, 6);
VELUNA_WV2_SLOT(ICoreWebView2ControllerVtbl, MoveFocus, 12);
VELUNA_WV2_SLOT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23);
VELUNA_WV2_SLOT(ICoreWebView2ControllerVtbl, Close, 24);
VELUNA_WV2_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25);
// Checked through the embedded base, so a wrong length anywhere in the Controller table would show
// up here as well.
VELUNA_WV2_SLOT(ICoreWebView2Controller2Vtbl, put_DefaultBackgroundColor, 27);
VELUNA_WV2_SLOT(ICoreWebView2Controller4Vtbl, get_AllowExternalDrop, 36);
VELUNA_WV2_SLOT(ICoreWebView2Controller4Vtbl, put_AllowExternalDrop, 37);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, get_Settings, 3);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, get_Source, 4);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, Navigate, 5);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, add_NavigationStarting, 7);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, remove_NavigationStarting, 8);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, add_ContentLoading, 9);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, remove_ContentLoading, 10);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, add_SourceChanged, 11);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, remove_SourceChanged, 12);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, add_ProcessFailed, 25);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, remove_ProcessFailed, 26);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, ExecuteScript, 29);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, Reload, 31);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, PostWebMessageAsJson, 32);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, add_WebMessageReceived, 34);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, remove_WebMessageReceived, 35);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, add_NewWindowRequested, 44);
VELUNA_WV2_SLOT(ICoreWebView2Vtbl, remove_NewWindowRequested, 45);
// 75 is the 61 inherited slots plus the 14 padded ones.
VELUNA_WV2_SLOT(ICoreWebView2_4Vtbl, add_DownloadStarting, 75);
VELUNA_WV2_SLOT(ICoreWebView2_4Vtbl, remove_DownloadStarting, 76);
VELUNA_WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsScriptEnabled, 4);
VELUNA_WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsWebMessageEnabled, 6);
VELUNA_WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled, 10);
VELUNA_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12);
VELUNA_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreHostObjectsAllowed, 16);
VELUNA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3);
VELUNA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_IsUserInitiated, 4);
VELUNA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_IsRedirected, 5);
VELUNA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, 8);
VELUNA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri, 3);
VELUNA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled, 6);
VELUNA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source, 3);
VELUNA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_WebMessageAsJson, 4);
VELUNA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5);
VELUNA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgsVtbl, get_DownloadOperation, 3);
VELUNA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgsVtbl, put_Cancel, 5);
VELUNA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgsVtbl, get_ResultFilePath, 6);
VELUNA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgsVtbl, put_ResultFilePath, 7);
VELUNA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgsVtbl, put_Handled, 9);
VELUNA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgsVtbl, GetDeferral, 10);
VELUNA_WV2_SLOT(ICoreWebView2DownloadOperationVtbl, add_StateChanged, 7);
VELUNA_WV2_SLOT(ICoreWebView2DownloadOperationVtbl, remove_StateChanged, 8);
VELUNA_WV2_SLOT(ICoreWebView2DownloadOperationVtbl, get_Uri, 9);
VELUNA_WV2_SLOT(ICoreWebView2DownloadOperationVtbl, get_ResultFilePath, 15);
VELUNA_WV2_SLOT(ICoreWebView2DownloadOperationVtbl, get_State, 16);
VELUNA_WV2_SLOT(ICoreWebView2DownloadOperationVtbl, get_InterruptReason, 17);
VELUNA_WV2_SLOT(ICoreWebView2DeferralVtbl, Complete, 3);
VELUNA_WV2_SLOT(ICoreWebView2ContentLoadingEventArgsVtbl, get_IsErrorPage, 3);
VELUNA_WV2_SLOT(ICoreWebView2ContentLoadingEventArgsVtbl, get_NavigationId, 4);
VELUNA_WV2_SLOT(ICoreWebView2SourceChangedEventArgsVtbl, get_IsNewDocument, 3);
VELUNA_WV2_SLOT(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3);
// All handler tables come from the same macro, so this one offset check stands for where Invoke
// sits in each of them.
VELUNA_WV2_SLOT(ICoreWebView2NavigationStartingEventHandlerVtbl, Invoke, 3);

#undef VELUNA_WV2_SLOT

// The token is passed by value to the remove_ methods, so any other size would shift the arguments
// that follow it.
static_assert(sizeof(EventRegistrationToken) == 8);
// Pins the alpha-first byte order, with A at offset 0 and B at offset 3, and the four-byte size
// used for the by-value argument.
static_assert(sizeof(Color) == 4 && offsetof(Color, A) == 0 && offsetof(Color, B) == 3);
// The engine writes these enums through pointers, so each must occupy exactly four bytes.
static_assert(sizeof(DownloadState) == 4 && sizeof(DownloadInterruptReason) == 4);
static_assert(sizeof(MoveFocusReason) == 4);
static_assert(sizeof(ProcessFailedKind) == 4);
// Spot-checks the parser against one IID: Data1 must equal the first eight hex digits of the text
// and Data4[7] the last two.
static_assert(ICoreWebView2Controller::iid.Data1 == 0x4d00c0d1 &&
              ICoreWebView2Controller::iid.Data4[7] == 0x4f);
// Wrong IIDs sharing the first group with this one are in circulation.
static_assert(ICoreWebView2ContentLoadingEventHandler::iid.Data2 == 0xf2be &&
              ICoreWebView2ContentLoadingEventHandler::iid.Data3 == 0x4910 &&
              ICoreWebView2ContentLoadingEventHandler::iid.Data4[0] == 0xbd &&
              ICoreWebView2ContentLoadingEventHandler::iid.Data4[7] == 0x4b);

}  // namespace veluna::win::wv2
