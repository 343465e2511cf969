// Once the search is restricted, a library beside the program is no longer found; the
// system's own still are.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/LibrarySearch.h"

namespace {

TEST(LibrarySearchWin, ALibraryBesideTheProgramIsNotLoadedOnceTheSearchIsSystem32Only) {
    const wchar_t* planted = L"platform_windows_library_probe.dll";
    HMODULE before = ::LoadLibraryW(planted);
    ASSERT_NE(before, nullptr) << "the probe library beside the test is missing";
    ::FreeLibrary(before);

    ASSERT_TRUE(platform::loadLibrariesFromSystem32Only());
    HMODULE after = ::LoadLibraryW(planted);
    EXPECT_EQ(after, nullptr);
    if (after != nullptr) ::FreeLibrary(after);
    HMODULE system = ::LoadLibraryW(L"winusb.dll");
    EXPECT_NE(system, nullptr);
    if (system != nullptr) ::FreeLibrary(system);
}

}  // namespace
