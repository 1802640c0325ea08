// The Shell automation seam on the Windows Shell's own automation object (Shell.Application): the
// objects behind IShellDispatch, Folder, Folder2, FolderItems and FolderItem, each wrapper holding one
// reference that it releases when it goes, on the thread that made it (the seam's callers keep every
// object on the thread of their apartment).
#include "platform/shell.hpp"

#include <windows.h>
#include <oleauto.h>
#include <shldisp.h>

#include <common/com_ref.hpp>

#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

using lumenook::common::ComRef;

tl::unexpected<ShellError> failed(HRESULT hr) { return tl::unexpected(ShellError{static_cast<std::int32_t>(hr)}); }

// A call that answers an object: its failure, or success without one (which the seam counts as a
// failure, as the shell answers S_FALSE for a name it cannot open).
template <class T>
ShellResult<ComRef<T>> object_of(HRESULT hr, ComRef<T> object) {
    if (FAILED(hr)) return failed(hr);
    if (!object) return failed(static_cast<HRESULT>(kShellEFail));
    return object;
}

// A VARIANT cleared with the holder.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    explicit Variant(std::string_view text) : Variant() {
        const std::wstring wide = windows::widen(text);
        value_.vt = VT_BSTR;
        value_.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    explicit Variant(std::int32_t number) : Variant() {
        value_.vt = VT_I4;
        value_.lVal = number;
    }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    // A text whose copy could not be made is no value to pass.
    bool usable() const { return value_.vt != VT_BSTR || value_.bstrVal != nullptr; }
    const VARIANT& get() const { return value_; }

private:
    VARIANT value_;
};

class WindowsFolderItem final : public ShellFolderItem {
public:
    explicit WindowsFolderItem(ComRef<FolderItem> item) : item_(std::move(item)) {}

    ShellResult<std::string> path() override {
        BSTR text = nullptr;
        const HRESULT hr = item_->get_Path(&text);
        if (FAILED(hr)) return failed(hr);
        std::string out = text ? windows::narrow(std::wstring_view(text, SysStringLen(text))) : std::string();
        SysFreeString(text);
        return out;
    }

    ShellResult<void> invoke_verb(std::string_view verb) override {
        const Variant name(verb);
        if (!name.usable()) return failed(E_OUTOFMEMORY);
        const HRESULT hr = item_->InvokeVerb(name.get());
        if (FAILED(hr)) return failed(hr);
        return {};
    }

private:
    ComRef<FolderItem> item_;
};

std::unique_ptr<ShellFolderItem> wrap(ComRef<FolderItem> item) {
    return std::make_unique<WindowsFolderItem>(std::move(item));
}

class WindowsFolderItems final : public ShellFolderItems {
public:
    explicit WindowsFolderItems(ComRef<FolderItems> items) : items_(std::move(items)) {}

    ShellResult<std::int32_t> count() override {
        long count = 0;
        const HRESULT hr = items_->get_Count(&count);
        if (FAILED(hr)) return failed(hr);
        return static_cast<std::int32_t>(count);
    }

    ShellResult<std::unique_ptr<ShellFolderItem>> item(std::int32_t index) override {
        const Variant at(index);
        ComRef<FolderItem> item;
        const HRESULT hr = items_->Item(at.get(), item.put());
        auto found = object_of(hr, std::move(item));
        if (!found) return tl::unexpected(found.error());
        return wrap(std::move(*found));
    }

private:
    ComRef<FolderItems> items_;
};

class WindowsFolder final : public ShellFolder {
public:
    explicit WindowsFolder(ComRef<Folder> folder) : folder_(std::move(folder)) {}

    ShellResult<std::unique_ptr<ShellFolderItems>> items() override {
        ComRef<FolderItems> items;
        const HRESULT hr = folder_->Items(items.put());
        auto found = object_of(hr, std::move(items));
        if (!found) return tl::unexpected(found.error());
        return std::unique_ptr<ShellFolderItems>(std::make_unique<WindowsFolderItems>(std::move(*found)));
    }

    ShellResult<std::unique_ptr<ShellFolderItem>> self() override {
        ComRef<Folder2> folder2;
        auto as_folder2 = object_of(folder_->QueryInterface(IID_Folder2, folder2.put_void()), std::move(folder2));
        if (!as_folder2) return tl::unexpected(as_folder2.error());
        ComRef<FolderItem> item;
        const HRESULT hr = (*as_folder2)->get_Self(item.put());
        auto found = object_of(hr, std::move(item));
        if (!found) return tl::unexpected(found.error());
        return wrap(std::move(*found));
    }

private:
    ComRef<Folder> folder_;
};

class WindowsShellDispatch final : public ShellDispatch {
public:
    explicit WindowsShellDispatch(ComRef<IShellDispatch> shell) : shell_(std::move(shell)) {}

    ShellResult<std::unique_ptr<ShellFolder>> name_space(std::string_view path_or_name) override {
        const Variant name(path_or_name);
        if (!name.usable()) return failed(E_OUTOFMEMORY);
        ComRef<Folder> folder;
        const HRESULT hr = shell_->NameSpace(name.get(), folder.put());
        auto found = object_of(hr, std::move(folder));
        if (!found) return tl::unexpected(found.error());
        return std::unique_ptr<ShellFolder>(std::make_unique<WindowsFolder>(std::move(*found)));
    }

private:
    ComRef<IShellDispatch> shell_;
};

class WindowsShell final : public ShellAutomation {
public:
    ShellResult<void> initialize_apartment() override {
        // S_FALSE: the thread was in a single-threaded apartment already; it still owes the leave.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(hr)) return failed(hr);
        return {};
    }

    void uninitialize_apartment() override { CoUninitialize(); }

    ShellResult<std::unique_ptr<ShellDispatch>> create_shell() override {
        ComRef<IShellDispatch> shell;
        const HRESULT hr =
            CoCreateInstance(CLSID_Shell, nullptr, CLSCTX_INPROC_SERVER, IID_IShellDispatch, shell.put_void());
        auto made = object_of(hr, std::move(shell));
        if (!made) return tl::unexpected(made.error());
        return std::unique_ptr<ShellDispatch>(std::make_unique<WindowsShellDispatch>(std::move(*made)));
    }
};

}  // namespace

std::shared_ptr<ShellAutomation> make_windows_shell() { return std::make_shared<WindowsShell>(); }

}  // namespace lumenook_desktop_lib::platform
