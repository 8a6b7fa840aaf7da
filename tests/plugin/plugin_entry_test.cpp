/*
 * Checks the plug-in from two sides: its exported functions are called directly inside the test
 * program, and the built module is loaded by a separate probe process whose printed output is
 * searched. The direct tests go from the class descriptor to the utility object it creates, then
 * through DllMain to the strings that appear with a process attach. The attach test needs module
 * state that is still untouched, and walks through before, during and after in one body. The probe
 * tests collect the child's output through a pipe and judge it by exit status and text.
 */
#include "plugin/zamber_ivy.h"
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PluginExports, ClassTable) {
    EXPECT_EQ(LibNumberClasses(), 1);
    ClassDesc* first = LibClassDesc(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LibClassDesc(0), first) << "one descriptor, however often it is asked for";
    // With one class, 1 is the first index past the end; -1 and 1000 cover the negative side and
    // the far end.
    for (int i : {1, 2, -1, 1000})
        EXPECT_EQ(LibClassDesc(i), nullptr) << "index " << i;
    EXPECT_EQ(LibInitialize(), 1);
    EXPECT_EQ(LibShutdown(), 1);
}

TEST(PluginExports, DescriptorIdentity) {
    ClassDesc* cd = LibClassDesc(0);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->SuperClassID(), 0x10E0u);
    EXPECT_EQ(cd->ClassID().PartA(), 0x49bb4930u);
    EXPECT_EQ(cd->ClassID().PartB(), 0x33381a98u);
    EXPECT_TRUE(cd->IsPublic());
    EXPECT_STREQ(cd->InternalName(), "zamber_IvyUtil");
}

TEST(PluginExports, VersionWordPerHostYear) {
    struct Case {
        int year;
        ULONG word;
    } cases[] = {{2018, 0x4E203200u}, {2020, 0x55F03700u}, {2021, 0x59D83900u}};
    for (const Case& c : cases)
        EXPECT_EQ(HostSdkVersion(c.year), c.word) << c.year;
    // Compared through the same function rather than with a literal, so it holds whichever host
    // year the build selects.
    EXPECT_EQ(LibVersion(), HostSdkVersion(TENDRILLA_HOST_VERSION));
}

TEST(PluginExports, GlobalUtilityDoesNothingOfItsOwn) {
    auto* gup = static_cast<GUP*>(LibClassDesc(0)->Create(FALSE));
    ASSERT_NE(gup, nullptr);
    EXPECT_EQ(gup->Start(), 0u) << "0 keeps the plug-in loaded";
    EXPECT_EQ(gup->Control(7), 0u);
    EXPECT_EQ(gup->Save(nullptr), 1);
    EXPECT_EQ(gup->Load(nullptr), 1);
    gup->Stop();
    // The first object is still alive here, so a different address proves a second object. Had it
    // been deleted first, the allocator could have handed out the same address again.
    auto* other = static_cast<GUP*>(LibClassDesc(0)->Create(TRUE));
    EXPECT_NE(other, gup) << "each Create makes a new object";
    other->DeleteThis();
    gup->DeleteThis();
}

// The test program links the plug-in's code statically, so nothing has attached it yet: the
// strings only exist once DllMain saw the process attach. One test, because attaching is for good.
TEST(PluginStrings, AppearOnlyAfterProcessAttach) {
    ClassDesc* cd = LibClassDesc(0);
    ASSERT_EQ(ModuleHandle(), nullptr) << "something attached the module before this test";
    EXPECT_EQ(LibDescription(), nullptr);
    EXPECT_EQ(cd->ClassName(), nullptr);
    EXPECT_EQ(cd->Category(), nullptr);
    EXPECT_EQ(cd->HInstance(), nullptr);
    EXPECT_STREQ(cd->InternalName(), "zamber_IvyUtil") << "the internal name needs no string table";

    // Static, so the address used as the module handle stays valid after this test returns.
    static int moduleBase;
    HINSTANCE module = &moduleBase;
    for (ULONG reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        EXPECT_TRUE(DllMain(module, reason, nullptr));
        EXPECT_EQ(ModuleHandle(), nullptr) << "reason " << reason << " is ignored";
    }
    EXPECT_TRUE(DllMain(module, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(ModuleHandle(), module);
    EXPECT_EQ(cd->HInstance(), module);
    EXPECT_STREQ(LibDescription(), "Tendrilla");
    EXPECT_STREQ(cd->Category(), "Zamber");
    EXPECT_STREQ(cd->ClassName(), "zamber_IvyUtil");
    EXPECT_EQ(GetString(99), nullptr);

    // All lookups share one buffer: a string is valid until the next lookup.
    const MCHAR* description = LibDescription();
    const MCHAR* category = cd->Category();
    // Equal pointers mean the second lookup overwrote the first: description read "Tendrilla" and
    // now reads "Zamber". Code that needs two strings at once has to copy the first.
    EXPECT_EQ(description, category);
    EXPECT_STREQ(description, "Zamber");

    // Unmapping the module takes its resources with it.
    ReleaseModuleResources(module);
    EXPECT_EQ(LibDescription(), nullptr);
    EXPECT_EQ(cd->ClassName(), nullptr);
    EXPECT_STREQ(cd->InternalName(), "zamber_IvyUtil");
}

// Runs the probe, which loads the built module in a process of its own.
struct ProbeRun {
    // Stays -1 when the pipe, the spawn or the wait fails, and is -1 for a child ended by a
    // signal; otherwise it is the exit code.
    int status = -1;
    std::string out;
};

extern "C" char** environ;

ProbeRun runProbe(const std::string& target) {
    ProbeRun r;
    const std::string probe = TENDRILLA_BINARY_DIR "/bin/plugin_probe";
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(target.c_str()), nullptr};
    int fds[2];
    // O_CLOEXEC keeps the original pipe ends out of the probe; the copies that dup2 puts on
    // descriptors 1 and 2 do not carry the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    int err = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, or read would not report end of file and
    // the loop below would hang.
    close(fds[1]);
    if (err == 0) {
        char buf[512];
        ssize_t n;
        // Drained before waitpid: a child that fills the pipe blocks on its write, and waiting for
        // it first would deadlock.
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int st = 0;
    if (err != 0 || waitpid(pid, &st, 0) != pid) return r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string kModule = TENDRILLA_BINARY_DIR "/plugins/zamber_Ivy.gup";

TEST(PluginLoader, LoadsTheModuleAndPublishesZBIvy) {
    ProbeRun r = runProbe(kModule);
    ASSERT_EQ(r.status, 0) << r.out;
    char version[64];
    std::snprintf(version, sizeof version, "version 0x%08lX\n",
                  static_cast<unsigned long>(HostSdkVersion(TENDRILLA_HOST_VERSION)));
    // The newline is part of each expected text, so "loaded 1" cannot match "loaded 10".
    for (const std::string& line :
         {std::string("ZB_Ivy before: absent\n"), std::string("loaded 1\n"), std::string(version),
          std::string("description Tendrilla\n"), std::string("classes 1 utilities 1\n"),
          std::string("class zamber_IvyUtil internal zamber_IvyUtil super 0x10E0 id 0x49BB4930 0x33381A98 "
                      "category Zamber\n"),
          std::string("ZB_Ivy after load: present\n"), std::string("getVersion 0.76\n")})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

TEST(PluginLoader, FolderLoadSkipsWhatIsNotAPlugin) {
    char tmpl[] = "/tmp/tendrilla-plugins-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string link = dir + "/zamber_Ivy.gup", junk = dir + "/aaa_broken.gup", other = dir + "/notes.txt";
    ASSERT_EQ(symlink(kModule.c_str(), link.c_str()), 0);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the probe reads the folder.
    std::ofstream(junk) << "not a shared object";
    std::ofstream(other) << "ignored: not a .gup";

    ProbeRun r = runProbe(dir);
    // The probe exits with 0 as soon as something was loaded, so the broken file shows up in the
    // output, not in the status.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("loaded 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error " + junk), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ZB_Ivy after load: present\n"), std::string::npos) << r.out;

    // Removes the link, not the built module it points to. The folder has to be empty before rmdir
    // can delete it.
    std::remove(link.c_str());
    std::remove(junk.c_str());
    std::remove(other.c_str());
    rmdir(dir.c_str());
}

} // namespace
