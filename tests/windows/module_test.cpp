// The plug-in module as the host loads it on Windows: its six exports by name, its strings read
// from its resources through the module handle, its version word per host-version build, and the
// ZB_Ivy interface registered while it is loaded and gone once it is freed.
#include "host/dynamic_library.h"
#include "host/fp.h"
#include "host/max_exceptions.h"
#include "host/plugin_loader.h"
#include "host/script_engine.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// year -> module path, from TENDRILLA_TEST_MODULES ("2018=path,2020=path,...").
std::map<int, std::string> modules() {
    std::map<int, std::string> r;
    const char* env = std::getenv("TENDRILLA_TEST_MODULES");
    // getenv returns null for a variable that is not set, and a std::string must not be built from
    // null.
    std::string s = env ? env : "";
    size_t at = 0;
    while (at < s.size()) {
        // For "2018=a,2020=b" the first pass finds the comma at 6, takes "2018=a" and moves on to
        // 7. The second finds no comma, so end becomes the length, 13, and at becomes 14, which
        // ends the loop.
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(at, end - at);
        size_t eq = item.find('=');
        // An item without '=' is skipped, and a repeated year keeps its last path. The split is at
        // the first '=', so a path may contain that character but not a comma.
        if (eq != std::string::npos) r[std::atoi(item.substr(0, eq).c_str())] = item.substr(eq + 1);
        at = end + 1;
    }
    return r;
}

using DescFn = const MCHAR* (*)();
using IntFn = int (*)();
using ClassFn = ClassDesc* (*)(int);
using VersionFn = ULONG (*)();

// Keeps a library open for the length of a scope. Check handle before calling get, and use
// pointers obtained from the module only while this object lives, because the destructor may
// unload the code behind them.
struct Module {
    void* handle = nullptr;
    std::string error;
    explicit Module(const std::string& path) { handle = dynlib::open(path, &error); }
    ~Module() {
        if (handle) dynlib::close(handle);
    }
    // The symbol is found by name alone and the cast checks nothing, so F has to match the real
    // signature. An absent symbol comes back as null, which the export test uses.
    template <class F> F get(const char* name) const { return reinterpret_cast<F>(dynlib::symbol(handle, name)); }
};

TEST(WindowsModule, EveryHostVersionIsBuilt) {
    auto m = modules();
    // The next test loops over whatever modules() returns, so a year that was left out would go
    // unnoticed there; it fails here.
    for (int year : {2018, 2020, 2021}) EXPECT_TRUE(m.count(year)) << year;
}

TEST(WindowsModule, ExportsAndStringsThroughTheModuleHandle) {
    // words.at throws for a year that has no entry, so a module for a further host version needs a
    // row here.
    const std::map<int, ULONG> words = {{2018, 0x4E203200u}, {2020, 0x55F03700u}, {2021, 0x59D83900u}};
    for (const auto& [year, path] : modules()) {
        SCOPED_TRACE(path);
        // The name is looked up process-wide, so a module that was still loaded could answer the
        // checks meant for the next one.
        ASSERT_EQ(GetCOREInterfaceByName("ZB_Ivy"), nullptr) << "a module is still loaded";
        {
            // The end of this inner block destroys mod and frees the library, which is what the
            // check after the block depends on.
            Module mod(path);
            ASSERT_NE(mod.handle, nullptr) << mod.error;
            // The interface descriptor is a static object of the module: loading registers it.
            EXPECT_NE(GetCOREInterfaceByName("ZB_Ivy"), nullptr);

            auto description = mod.get<DescFn>("LibDescription");
            auto count = mod.get<IntFn>("LibNumberClasses");
            auto classDesc = mod.get<ClassFn>("LibClassDesc");
            auto version = mod.get<VersionFn>("LibVersion");
            auto init = mod.get<IntFn>("LibInitialize");
            auto shutdown = mod.get<IntFn>("LibShutdown");
            ASSERT_TRUE(description && count && classDesc && version && init && shutdown);
            // Windows calls DllMain through the library's entry point and not by name, so it works
            // without being exported.
            EXPECT_EQ(mod.get<void*>("DllMain"), nullptr) << "only the six entries are exported";
            EXPECT_EQ(mod.get<void*>("GetString"), nullptr);

            EXPECT_EQ(version(), words.at(year));
            EXPECT_EQ(init(), 1);
            EXPECT_EQ(count(), 1);
            ClassDesc* cd = classDesc(0);
            ASSERT_NE(cd, nullptr);
            EXPECT_EQ(classDesc(0), cd) << "one descriptor, however often it is asked for";
            // LibNumberClasses gave 1, so 0 is the single valid index, and the values on both
            // sides of it must give null.
            EXPECT_EQ(classDesc(1), nullptr);
            EXPECT_EQ(classDesc(-1), nullptr);

            // The module handle the process attach saved is the one the system loaded.
            EXPECT_EQ(cd->HInstance(), mod.handle);
            // Wide strings from the string table resource, sharing one buffer.
            const MCHAR* text = description();
            ASSERT_NE(text, nullptr);
            // Checked before Category() is called, because that lookup writes to the same buffer.
            // The MSTR objects compare characters, where two raw pointers would compare addresses.
            EXPECT_EQ(MSTR(text), MSTR(_M("Tendrilla")));
            const MCHAR* category = cd->Category();
            ASSERT_NE(category, nullptr);
            EXPECT_EQ(MSTR(category), MSTR(_M("Zamber")));
            // Raw pointers are compared on purpose. It follows that a caller who needs a string
            // beyond the next lookup has to copy it.
            EXPECT_EQ(category, text) << "all lookups share one buffer";
            ASSERT_NE(cd->ClassName(), nullptr);
            EXPECT_EQ(MSTR(cd->ClassName()), MSTR(_M("zamber_IvyUtil")));
            EXPECT_EQ(MSTR(cd->InternalName()), MSTR(_M("zamber_IvyUtil")));
            EXPECT_EQ(cd->SuperClassID(), 0x10E0u);
            EXPECT_EQ(cd->ClassID().PartA(), 0x49bb4930u);
            EXPECT_EQ(cd->ClassID().PartB(), 0x33381a98u);

            auto* gup = static_cast<GUP*>(cd->Create(FALSE));
            ASSERT_NE(gup, nullptr);
            EXPECT_EQ(gup->Start(), GUPRESULT_KEEP);
            gup->Stop();
            // The object is released by the module that created it, and while that module is still
            // loaded, since the code of DeleteThis lives there.
            gup->DeleteThis();

            // The interface works across the module boundary, host errors included.
            FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy");
            ASSERT_NE(ivy, nullptr);
            EXPECT_FLOAT_EQ(script::call(ivy, "getVersion", {}).f, 0.76f);
            // Loading the module makes no model, so grow has to raise. Catching MAXException by
            // type also shows that the test and the module agree on that type.
            try {
                script::call(ivy, "grow", {});
                ADD_FAILURE() << "grow without a model must raise";
            } catch (const MAXException& e) {
                EXPECT_NE(e.message.find("ZB_Ivy.grow: there is no ivy model yet"), std::string::npos) << e.message;
            }
            EXPECT_EQ(shutdown(), 1);
        }
        EXPECT_EQ(GetCOREInterfaceByName("ZB_Ivy"), nullptr) << "FreeLibrary destroys the interface descriptor";
    }
}

TEST(WindowsModule, HostLoaderLoadsAndUnloadsInReverseOrder) {
    auto m = modules();
    ASSERT_TRUE(m.count(2021));
    PluginLoader loader;
    ASSERT_TRUE(loader.LoadLibrary(m.at(2021)));
    ASSERT_EQ(loader.plugins().size(), 1u);
    // p refers to an element of the loader's own list, so it is not used after UnloadAll.
    const LoadedPlugin& p = loader.plugins()[0];
    EXPECT_EQ(p.description, "Tendrilla");
    EXPECT_EQ(p.version, 0x59D83900u);
    EXPECT_EQ(p.classes.size(), 1u);
    EXPECT_EQ(p.utilities.size(), 1u);
    EXPECT_NE(GetCOREInterfaceByName("ZB_Ivy"), nullptr);
    loader.UnloadAll();
    EXPECT_EQ(GetCOREInterfaceByName("ZB_Ivy"), nullptr);

    // The failed load must return false and leave one error. The count of 1 also shows that the
    // successful load before it left none.
    EXPECT_FALSE(loader.LoadLibrary(m.at(2021) + ".missing"));
    ASSERT_EQ(loader.errors().size(), 1u);
    EXPECT_NE(loader.errors()[0].find(".missing: error"), std::string::npos) << loader.errors()[0];
}

TEST(WindowsModule, FolderLoadSkipsWhatIsNotAPlugin) {
    namespace fs = std::filesystem;
    auto m = modules();
    ASSERT_TRUE(m.count(2021));
    const fs::path dir = fs::temp_directory_path() / "tendrilla-plugins-test";
    // Files left by an interrupted run would upset the counts below. remove_all does not treat a
    // missing folder as an error.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::u8path(m.at(2021)), dir / "zamber_Ivy.gup");
    // The temporary stream is closed at the end of the statement, so the text is written before
    // the folder is read. If files are taken in name order, this one comes first and must not stop
    // the load of the real module.
    std::ofstream(dir / "aaa_broken.gup") << "not a library";
    std::ofstream(dir / "notes.txt") << "ignored: not a .gup";
    {
        PluginLoader loader;
        // The result counts loaded modules, 1 out of three files. The broken .gup adds an error,
        // while notes.txt is passed over without one.
        EXPECT_EQ(loader.LoadFolder(dir.u8string()), 1) << (loader.errors().empty() ? "" : loader.errors().back());
        ASSERT_EQ(loader.errors().size(), 1u);
        EXPECT_NE(loader.errors()[0].find("aaa_broken.gup: error"), std::string::npos) << loader.errors()[0];
        ASSERT_EQ(loader.plugins().size(), 1u);
        EXPECT_EQ(loader.plugins()[0].description, "Tendrilla");
        EXPECT_NE(GetCOREInterfaceByName("ZB_Ivy"), nullptr);
    }
    EXPECT_EQ(GetCOREInterfaceByName("ZB_Ivy"), nullptr) << "the loader unloads what it loaded";
    // Comes after the loader's block, because Windows does not delete the file of a library that
    // is still loaded.
    fs::remove_all(dir);

    PluginLoader none;
    // The parent folder was just removed, so this path cannot exist; the loader must return 0 and
    // report the folder itself.
    EXPECT_EQ(none.LoadFolder((dir / "missing").u8string()), 0);
    ASSERT_EQ(none.errors().size(), 1u);
    EXPECT_NE(none.errors()[0].find("cannot open the plug-in folder"), std::string::npos);
}

} // namespace
