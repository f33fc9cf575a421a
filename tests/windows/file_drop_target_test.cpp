// The file-drop target with real OLE data objects and real windows.
#include "host/win32/file_drop_target.hpp"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/win32/com_object.hpp"

namespace vidloom::win32 {
namespace {

// A data object that offers one HGLOBAL format, the way a file manager's
// drag offers CF_HDROP or an editor's offers text.
class OneFormatData final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  OneFormatData(CLIPFORMAT format, std::vector<unsigned char> bytes) : m_format(format), m_bytes(std::move(bytes)) {}

  // Each successful call fills a new movable block and gives it away: with a null pUnkForRelease,
  // ReleaseStgMedium frees the block with GlobalFree, so m_bytes can serve the next request.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != m_format || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, m_bytes.size());
    std::memcpy(GlobalLock(memory), m_bytes.data(), m_bytes.size());
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    ++m_handed_out;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Answers from the format alone and leaves m_handed_out as it is, so the count covers real reads
  // through GetData and not mere queries.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == m_format ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  int handed_out() const { return m_handed_out; }

 private:
  CLIPFORMAT m_format;
  std::vector<unsigned char> m_bytes;
  int m_handed_out = 0;
};

// A CF_HDROP block: DROPFILES, then the wide paths each ended by a zero, then one more zero.
std::vector<unsigned char> file_list(const std::vector<std::wstring>& paths) {
  std::wstring names;
  // The added zero counts in the string's length, so it survives the append. For the single path
  // D:\b.txt the names come to 8 + 1 + 1 = 10 wide characters, 20 bytes after the header.
  for (const auto& path : paths) names += path + L'\0';
  names += L'\0';
  DROPFILES header{};
  // pFiles is the offset of the names from the start of the block; fWide below marks them as
  // UTF-16, where zero would mean ANSI.
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  std::vector<unsigned char> bytes(sizeof header + names.size() * sizeof(wchar_t));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
  return bytes;
}

struct Notice {
  FileDropNotice kind;
  std::vector<std::string> paths;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// Gives each test a fresh target whose callback appends to m_notices. The callback holds a pointer
// to the fixture, so the target must not report once the fixture is gone.
class FileDropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // OLE drag and drop needs OleInitialize on this thread. S_FALSE, meaning it was already
    // initialised, also passes and is balanced by OleUninitialize.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    m_target = make_file_drop_target([this](FileDropNotice kind, std::vector<std::string> paths) {
      m_notices.push_back({kind, std::move(paths)});
    });
  }
  void TearDown() override {
    // The reference is dropped while OLE is still up; left to the member's destructor, the release
    // would come after OleUninitialize.
    m_target.reset();
    OleUninitialize();
  }

  ComPtr<IDropTarget> m_target;
  std::vector<Notice> m_notices;
};

TEST_F(FileDropTargetTest, FilesAreOfferedACopyAndReportedOnHoverAndDrop) {
  auto* data = new OneFormatData(CF_HDROP, file_list({L"C:\\Users\\Zo\u00eb\\clip one.mp4", L"D:\\b.txt"}));
  // The letter U+00EB must arrive as the two UTF-8 bytes C3 AB, and the space must not split the
  // path.
  const std::vector<std::string> paths = {"C:\\Users\\Zo\xc3\xab\\clip one.mp4", "D:\\b.txt"};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  ASSERT_EQ(m_target->DragEnter(data, 0, POINTL{10, 10}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The effect goes in as well as out. Setting it to MOVE first shows that DragOver itself writes
  // COPY instead of leaving the value from DragEnter.
  effect = DROPEFFECT_MOVE;
  ASSERT_EQ(m_target->DragOver(0, POINTL{12, 12}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_EQ(m_target->Drop(data, 0, POINTL{12, 12}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // Three calls give two notices: DragOver, which receives no data object, only sets the effect.
  EXPECT_EQ(m_notices, (std::vector<Notice>{{FileDropNotice::Hover, paths}, {FileDropNotice::Drop, paths}}));
  EXPECT_EQ(data->handed_out(), 2) << "the paths are read again on drop";
  data->Release();
}

TEST_F(FileDropTargetTest, AFileDragThatLeavesIsCancelled) {
  auto* data = new OneFormatData(CF_HDROP, file_list({L"C:\\a.txt"}));
  DWORD effect = DROPEFFECT_COPY;
  m_target->DragEnter(data, 0, POINTL{}, &effect);
  m_target->DragLeave();
  EXPECT_EQ(m_notices, (std::vector<Notice>{{FileDropNotice::Hover, {"C:\\a.txt"}}, {FileDropNotice::Cancelled, {}}}));
  data->Release();
}

// A drag without files still gives a Hover notice, with no paths, but its DragLeave adds nothing,
// unlike a file drag's.
TEST_F(FileDropTargetTest, TextIsNotDroppableAndLeavesWithoutACancel) {
  const char text[] = "dragged text";
  // sizeof takes in the closing zero that CF_TEXT requires, 13 bytes here.
  auto* data = new OneFormatData(CF_TEXT, std::vector<unsigned char>(text, text + sizeof text));
  DWORD effect = DROPEFFECT_COPY;
  m_target->DragEnter(data, 0, POINTL{}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  m_target->DragOver(0, POINTL{}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  m_target->DragLeave();
  EXPECT_EQ(m_notices, (std::vector<Notice>{{FileDropNotice::Hover, {}}}));
  data->Release();
}

TEST_F(FileDropTargetTest, TakesThePlaceOfTheDropTargetsOfEveryDescendantWindow) {
  HWND parent =
      CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
  HWND grandchild =
      CreateWindowExW(0, L"STATIC", L"grandchild", WS_CHILD, 0, 0, 50, 50, child, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && child && grandchild);
  // The engine's own target, which must go.
  auto engine_target = make_file_drop_target([](FileDropNotice, std::vector<std::string>) {});
  ASSERT_EQ(RegisterDragDrop(grandchild, engine_target.get()), S_OK);

  // Counts child and grandchild, though only the grandchild had a target before. The parent is
  // left out.
  EXPECT_EQ(install_file_drop_target(parent, m_target.get()), 2);
  for (HWND window : {child, grandchild}) {
    EXPECT_EQ(RegisterDragDrop(window, m_target.get()), DRAGDROP_E_ALREADYREGISTERED);
  }
  EXPECT_EQ(RegisterDragDrop(parent, m_target.get()), S_OK) << "the window itself keeps what it had";
  // Revoking comes before DestroyWindow, since it needs live windows, and makes OLE release its
  // references to the targets before TearDown.
  for (HWND window : {parent, child, grandchild}) RevokeDragDrop(window);
  DestroyWindow(parent);
}

}  // namespace
}  // namespace vidloom::win32
