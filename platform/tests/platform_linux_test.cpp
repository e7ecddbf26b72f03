// The Linux platform layer against the behaviour its callers rely on: named
// objects shared between holders, their lifetime, the binary event, the
// broadcast wire format, time and assertions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_listener.h"
#include "platform.h"

namespace {

// True for any kind of file, the socket files and directories of the broadcast tests included, as
// long as stat succeeds.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Keeps only the nine rwx bits, so a file created 0600 compares equal to 0600u whatever its type
// bits; a missing file gives 0 and so never matches an expected mode.
mode_t permissions(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Gives each test object names of its own and removes whatever a failing
// test left behind.
class NamedObjects : public ::testing::Test {
protected:
    // Adds the process id so two runs of the suite never share an object, and records the tag, not
    // the full name, for TearDown to rebuild the POSIX name from.
    std::string name(const std::string& tag) {
        std::string n = "Local\\PlatformTest_" + std::to_string(getpid()) + "_" + tag;
        tags_.push_back(tag);
        return n;
    }
    // The name the layer is expected to give an object: for tag "Data" and pid 123,
    // "Local\\PlatformTest_123_Data" becomes "/Local_PlatformTest_123_Data", the backslash turned
    // into an underscore and a slash put in front.
    static std::string posix(const std::string& tag) {
        return "/Local_PlatformTest_" + std::to_string(getpid()) + "_" + tag;
    }
    // POSIX shared memory objects show up as plain files under /dev/shm on Linux, so their
    // existence and mode can be checked with stat.
    static std::string shmFile(const std::string& tag) { return "/dev/shm" + posix(tag); }
    // Named semaphores appear in /dev/shm as "sem." followed by the name without its leading
    // slash, hence the substr(1).
    static std::string semFile(const std::string& tag) { return "/dev/shm/sem." + posix(tag).substr(1); }

    // Unlinks both kinds for every tag and ignores the errors, since a tag usually names only one
    // kind and the layer may already have removed it.
    void TearDown() override {
        for (const std::string& tag : tags_) {
            shm_unlink(posix(tag).c_str());
            sem_unlink(posix(tag).c_str());
        }
    }

private:
    // May hold the same tag more than once; the second unlink of a name just fails.
    std::vector<std::string> tags_;
};

// INVALID_HANDLE_VALUE asks for memory not backed by a file; only the low 32 bits of the size are
// passed.
HANDLE createMapping(const std::string& name, DWORD size) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
}

using Mapping = NamedObjects;

// Also checks mode 0600, so only the owning user can open what the layer creates.
TEST_F(Mapping, NameBecomesSlashPlusNameWithBackslashesReplaced) {
    struct Case {
        std::string tag;
        std::string expectedTag;
    };
    const Case cases[] = {
        {"Plain", "Plain"},
        {"Two\\Levels\\Deep", "Two_Levels_Deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // name(c.tag) records the tag with its backslashes, which posix() would not turn into the
        // file the layer made; registering the expected tag first lets TearDown remove that file.
        name(c.expectedTag);
        HANDLE h = createMapping(name(c.tag), 4096);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(exists(shmFile(c.expectedTag)));
        EXPECT_EQ(permissions(shmFile(c.expectedTag)), 0600u);
        EXPECT_TRUE(CloseHandle(h));
    }

    // An event is named the same way, but as a semaphore file.
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, name("Event").c_str());
    ASSERT_NE(ev, nullptr);
    EXPECT_TRUE(exists(semFile("Event")));
    EXPECT_EQ(permissions(semFile("Event")), 0600u);
    EXPECT_TRUE(CloseHandle(ev));
}

TEST_F(Mapping, ReaderSeesPublisherWritesThroughItsOwnView) {
    const DWORD size = 10000;  // not a page multiple: the view size is the object's
    HANDLE pub = createMapping(name("Data"), size);
    ASSERT_NE(pub, nullptr);
    auto* out = static_cast<char*>(MapViewOfFile(pub, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(out, nullptr);
    // 10000 is not rounded up to the next page: the view size reported is the object's own.
    EXPECT_EQ(platform_viewSize(out), size);
    // "hello" and its terminator fill bytes 9994 to 9999, the very last of the object, which lie
    // in a partial page.
    std::strcpy(out + size - 6, "hello");

    HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, name("Data").c_str());
    ASSERT_NE(reader, nullptr);
    const auto* in = static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(platform_viewSize(in), size);
    EXPECT_STREQ(in + size - 6, "hello");
    // Written after the reader mapped, so a copy taken at map time would not show it.
    out[0] = 'x';
    EXPECT_EQ(in[0], 'x');

    // A read-only holder cannot get a writable view.
    EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr);

    // Once unmapped the address is unknown to the layer: its size reads 0 and a second unmap
    // fails.
    EXPECT_TRUE(UnmapViewOfFile(in));
    EXPECT_EQ(platform_viewSize(in), 0u);
    EXPECT_FALSE(UnmapViewOfFile(in));
    EXPECT_TRUE(UnmapViewOfFile(out));
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_TRUE(CloseHandle(pub));
    // A handle closed once is invalid afterwards.
    EXPECT_FALSE(CloseHandle(pub));
}

TEST_F(Mapping, ExistingObjectGrowsButNeverShrinks) {
    HANDLE first = createMapping(name("Grow"), 8192);
    ASSERT_NE(first, nullptr);
    struct Case {
        DWORD requested;
        size_t expected;
    };
    // Traced in order: 8192 requested 4096 stays 8192, then 16384 grows it to 16384, then 8192
    // leaves 16384; the third case depends on the growth from the second.
    const Case cases[] = {{4096, 8192}, {16384, 16384}, {8192, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        HANDLE again = createMapping(name("Grow"), c.requested);
        ASSERT_NE(again, nullptr);
        void* view = MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(platform_viewSize(view), c.expected);
        EXPECT_TRUE(UnmapViewOfFile(view));
        EXPECT_TRUE(CloseHandle(again));
    }
    EXPECT_TRUE(CloseHandle(first));
}

TEST_F(Mapping, BadRequestsGiveNull) {
    const std::string n = name("Bad");
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, n.c_str()), nullptr);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, nullptr), nullptr);

    // Its address serves as a file handle that is not INVALID_HANDLE_VALUE, which the layer
    // refuses.
    int dummy = 0;
    struct Case {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD sizeLow;
        const char* name;
    };
    // Each case breaks one rule: a file handle, a protection other than PAGE_READWRITE, a zero
    // size, no name, or a slash, which cannot appear inside a POSIX object name.
    const Case cases[] = {
        {"a real file", &dummy, PAGE_READWRITE, 4096, n.c_str()},
        {"other protection", INVALID_HANDLE_VALUE, 0x02, 4096, n.c_str()},
        {"zero size", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, n.c_str()},
        {"no name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 4096, nullptr},
        {"slash in the name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 4096, "Local\\a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.sizeLow, c.name), nullptr);
    }
    // None of the refused calls left an object behind under the name.
    EXPECT_FALSE(exists(shmFile("Bad")));

    HANDLE h = createMapping(n, 4096);
    ASSERT_NE(h, nullptr);
    // The object is exactly 4096 bytes, so a length of 4097 runs one byte past it.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 4096, 0), nullptr);  // offsets unsupported
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 4097), nullptr);  // past the end
    // A desired access of 0 asks for neither read nor write and gets no view.
    EXPECT_EQ(MapViewOfFile(h, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(platform_viewSize(nullptr), 0u);
    EXPECT_FALSE(UnmapViewOfFile(nullptr));
    EXPECT_TRUE(CloseHandle(h));
}

// A publisher that has created the name but not sized it yet.
TEST_F(Mapping, ZeroSizeObjectCannotBeMapped) {
    const std::string n = name("Empty");
    // Creates the object directly, at size zero, without going through the layer.
    int fd = shm_open(posix("Empty").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Opening succeeds although the object is empty; only mapping it is refused.
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, n.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0), nullptr);

    // The size is read at mapping time: the same handle maps once the object has been sized.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(platform_viewSize(view), 4096u);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(h));
    close(fd);
}

using Lifetime = NamedObjects;

// The reader holds both objects while the publisher is gone, so the recreated publisher attaches
// to them instead of making new ones.
TEST_F(Lifetime, RestartedPublisherWritesIntoTheMemoryAReaderKept) {
    const std::string map = name("Restart"), event = name("RestartEvent");
    HANDLE pubMap = createMapping(map, 4096);
    HANDLE pubEvent = CreateEventA(nullptr, FALSE, FALSE, event.c_str());
    ASSERT_NE(pubMap, nullptr);
    ASSERT_NE(pubEvent, nullptr);
    auto* out = static_cast<char*>(MapViewOfFile(pubMap, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(out, nullptr);
    std::strcpy(out, "first");

    HANDLE readMap = OpenFileMappingA(FILE_MAP_READ, FALSE, map.c_str());
    ASSERT_NE(readMap, nullptr);
    const auto* in = static_cast<const char*>(MapViewOfFile(readMap, FILE_MAP_READ, 0, 0, 0));
    HANDLE readEvent = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
    ASSERT_NE(in, nullptr);
    ASSERT_NE(readEvent, nullptr);

    EXPECT_TRUE(CloseHandle(pubEvent));
    EXPECT_TRUE(UnmapViewOfFile(out));
    EXPECT_TRUE(CloseHandle(pubMap));
    // Both files are still there because the reader still holds them.
    EXPECT_TRUE(exists(shmFile("Restart")));
    EXPECT_TRUE(exists(semFile("RestartEvent")));

    pubMap = createMapping(map, 4096);
    pubEvent = CreateEventA(nullptr, FALSE, FALSE, event.c_str());
    ASSERT_NE(pubMap, nullptr);
    ASSERT_NE(pubEvent, nullptr);
    out = static_cast<char*>(MapViewOfFile(pubMap, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(out, nullptr);
    // Creating an existing name opens it without clearing it, so the earlier contents are still
    // there.
    EXPECT_STREQ(out, "first");
    std::strcpy(out, "second");
    EXPECT_STREQ(in, "second");
    // The event the reader kept receives the signal sent through the recreated one.
    EXPECT_TRUE(SetEvent(pubEvent));
    EXPECT_EQ(WaitForSingleObject(readEvent, 0), WAIT_OBJECT_0);

    EXPECT_TRUE(CloseHandle(pubEvent));
    EXPECT_TRUE(UnmapViewOfFile(out));
    EXPECT_TRUE(CloseHandle(pubMap));
    EXPECT_TRUE(CloseHandle(readEvent));
    EXPECT_TRUE(UnmapViewOfFile(in));
    EXPECT_TRUE(CloseHandle(readMap));
}

TEST_F(Lifetime, LastHolderRemovesMappingAndItsEventOnly) {
    // Runs the same close sequence once with each side leaving last; removal must follow the last
    // holder, not a particular role.
    for (bool readerLeavesLast : {true, false}) {
        SCOPED_TRACE(readerLeavesLast ? "reader leaves last" : "publisher leaves last");
        const std::string map = name("Last"), event = name("LastEvent");
        const std::string other = name("Other"), otherEvent = name("OtherEvent");
        HANDLE pubMap = createMapping(map, 4096);
        HANDLE pubEvent = CreateEventA(nullptr, FALSE, FALSE, event.c_str());
        // Another publisher's pair in the same process must survive.
        HANDLE otherMap = createMapping(other, 4096);
        HANDLE otherEv = CreateEventA(nullptr, FALSE, FALSE, otherEvent.c_str());
        ASSERT_NE(otherMap, nullptr);
        ASSERT_NE(otherEv, nullptr);
        HANDLE readMap = OpenFileMappingA(FILE_MAP_READ, FALSE, map.c_str());
        HANDLE readEvent = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
        ASSERT_NE(pubMap, nullptr);
        ASSERT_NE(pubEvent, nullptr);
        ASSERT_NE(readMap, nullptr);
        ASSERT_NE(readEvent, nullptr);

        // Picks which side closes first, so both orders share the checks below.
        HANDLE firstEvent = readerLeavesLast ? pubEvent : readEvent;
        HANDLE firstMap = readerLeavesLast ? pubMap : readMap;
        HANDLE lastEvent = readerLeavesLast ? readEvent : pubEvent;
        HANDLE lastMap = readerLeavesLast ? readMap : pubMap;
        EXPECT_TRUE(CloseHandle(firstEvent));
        EXPECT_TRUE(CloseHandle(firstMap));
        // One holder is left, so neither file may be gone yet.
        EXPECT_TRUE(exists(shmFile("Last")));
        EXPECT_TRUE(exists(semFile("LastEvent")));
        EXPECT_TRUE(CloseHandle(lastEvent));
        EXPECT_TRUE(CloseHandle(lastMap));
        EXPECT_FALSE(exists(shmFile("Last")));
        EXPECT_FALSE(exists(semFile("LastEvent")));

        // The other pair was never closed, so removing the first pair must not have touched it.
        EXPECT_TRUE(exists(shmFile("Other")));
        EXPECT_TRUE(exists(semFile("OtherEvent")));
        EXPECT_TRUE(CloseHandle(otherEv));
        EXPECT_TRUE(CloseHandle(otherMap));
        EXPECT_FALSE(exists(shmFile("Other")));
        EXPECT_FALSE(exists(semFile("OtherEvent")));
    }
}

// The kernel drops a dead process's locks, so a reader that crashed while
// holding the objects does not keep them alive forever.
TEST_F(Lifetime, HolderThatDiedWithoutClosingDoesNotCount) {
    const std::string map = name("Crash"), event = name("CrashEvent");
    HANDLE pubMap = createMapping(map, 4096);
    HANDLE pubEvent = CreateEventA(nullptr, FALSE, FALSE, event.c_str());
    ASSERT_NE(pubMap, nullptr);
    ASSERT_NE(pubEvent, nullptr);

    // The child opens both objects and ends with _exit, which runs no atexit handlers or static
    // destructors, so the layer never gets to close them.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool opened = OpenFileMappingA(FILE_MAP_READ, FALSE, map.c_str()) &&
                      OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
        _exit(opened ? 0 : 1);
    }
    int status = 0;
    // The child must have opened both objects, or the absence checks below would prove nothing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_TRUE(CloseHandle(pubEvent));
    EXPECT_TRUE(CloseHandle(pubMap));
    // The publisher was the last living holder, so its close removes both files although the child
    // never closed its handles.
    EXPECT_FALSE(exists(shmFile("Crash")));
    EXPECT_FALSE(exists(semFile("CrashEvent")));
}

using Event = NamedObjects;

TEST_F(Event, SignalsDoNotPileUp) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, name("Binary").c_str());
    ASSERT_NE(ev, nullptr);
    // Opens the underlying semaphore directly to read its count and to post to it past the layer.
    sem_t* raw = sem_open(posix("Binary").c_str(), 0);
    ASSERT_NE(raw, SEM_FAILED);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(ev));
    EXPECT_TRUE(SetEvent(ev));
    int value = -1;
    EXPECT_EQ(sem_getvalue(raw, &value), 0);
    // The second SetEvent found the count at 1 and left it there.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);

    // Two publishers racing past the value check can leave a count of two;
    // one wait still takes it all.
    sem_post(raw);
    sem_post(raw);
    EXPECT_EQ(WaitForSingleObject(ev, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    sem_close(raw);
    EXPECT_TRUE(CloseHandle(ev));
}

TEST_F(Event, TimedWaitLastsAtLeastItsTime) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, name("Timed").c_str());
    ASSERT_NE(ev, nullptr);
    auto start = std::chrono::steady_clock::now();
    // A wait that times out must not return before its 30 ms.
    EXPECT_EQ(WaitForSingleObject(ev, 30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_TRUE(CloseHandle(ev));
}

TEST_F(Event, WaitWakesOnSignalFromAnotherThread) {
    const std::string n = name("Wake");
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, n.c_str());
    ASSERT_NE(ev, nullptr);
    // The finite timeout is far above the 20 ms delay, so both the timed and the untimed wait are
    // expected to end by the signal.
    for (DWORD timeout : {DWORD{60000}, INFINITE}) {
        SCOPED_TRACE(timeout);
        std::thread publisher([&] {
            // The thread opens its own handle with modify rights only, as a separate publisher
            // would.
            HANDLE own = OpenEventA(EVENT_MODIFY_STATE, FALSE, n.c_str());
            // The delay lets the main thread reach its wait first, so the wake-up itself is what
            // gets tested.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetEvent(own);
            CloseHandle(own);
        });
        EXPECT_EQ(WaitForSingleObject(ev, timeout), WAIT_OBJECT_0);
        publisher.join();
    }
    EXPECT_TRUE(CloseHandle(ev));
}

TEST_F(Event, InitialStateSignalsOnlyANewEvent) {
    HANDLE ev = CreateEventA(nullptr, FALSE, TRUE, name("Initial").c_str());
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    // The name exists and the first wait took the signal, so TRUE here signals nothing.
    HANDLE again = CreateEventA(nullptr, FALSE, TRUE, name("Initial").c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_TRUE(CloseHandle(ev));
}

TEST_F(Event, HandlesThatAreNoEventAreRefused) {
    HANDLE mapping = createMapping(name("NotAnEvent"), 4096);
    ASSERT_NE(mapping, nullptr);
    int notAHandle = 0;
    // A null handle, INVALID_HANDLE_VALUE, a handle of the wrong kind, and an address the layer
    // never gave out.
    const HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, mapping, &notAHandle};
    for (HANDLE h : bad) {
        SCOPED_TRACE(h);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        // With INFINITE too the call must fail at once instead of blocking.
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
        EXPECT_FALSE(SetEvent(h));
    }
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(&notAHandle));

    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, name("Closed").c_str());
    ASSERT_NE(ev, nullptr);
    // An event handle cannot be mapped.
    EXPECT_EQ(MapViewOfFile(ev, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_TRUE(CloseHandle(ev));
    EXPECT_FALSE(CloseHandle(ev));

    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name("Missing").c_str()), nullptr);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, nullptr), nullptr);
    // Only auto-reset events are made: asking for manual reset gives no handle.
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name("ManualReset").c_str()), nullptr);
    EXPECT_TRUE(CloseHandle(mapping));
}

TEST(RegisterWindowMessage, IsFnv1aFoldedIntoTheRegisteredRange) {
    struct Case {
        const char* name;
        UINT expected;
    };
    // 0x4000 values after 0xC000 cover exactly 0xC000 to 0xFFFF; for "a" the low 14 bits of the
    // hash are 0x292C, giving 0xE92C, and for "foobar" 0x3968, giving 0xF968.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"a", 0xC000 + 0xE40C292Cu % 0x4000},       // FNV-1a("a") = 0xE40C292C
        {"foobar", 0xC000 + 0xBF9CF968u % 0x4000},  // FNV-1a("foobar") = 0xBF9CF968
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(RegisterWindowMessageA(c.name), c.expected);
    }
    for (const char* n : {"TELEM_BROADCASTMSG", "x", "\xff\xfe high bytes"}) {
        SCOPED_TRACE(n);
        UINT id = RegisterWindowMessageA(n);
        EXPECT_GE(id, 0xC000u);
        EXPECT_LE(id, 0xFFFFu);
        // The std::string copy lies at another address, so an equal result shows the number comes
        // from the name's bytes, not from its pointer.
        EXPECT_EQ(RegisterWindowMessageA(std::string(n).c_str()), id);
    }
}

// Points the broadcast directory at a fresh private place.
class Broadcast : public ::testing::Test {
protected:
    // Saves XDG_RUNTIME_DIR so TearDown can restore it; mkdtemp makes a new directory readable by
    // its owner only, and dir_ is where the layer is expected to put its sockets, not yet created.
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = old != nullptr;
        if (old) oldRuntime_ = old;
        char tmpl[] = "/tmp/platform-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtime_ = tmpl;
        dir_ = runtime_ + "/telem-broadcast";
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    // Restores the variable, or unsets it if it was unset before, then removes the whole temporary
    // tree, sockets included.
    void TearDown() override {
        if (hadRuntime_)
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::string cmd = "rm -rf '" + runtime_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // A socket of the test's own in the directory, outside the layer.
    int bindRaw(const std::string& file) {
        // Creates the directory with the mode the layer demands; if it already exists, mkdir fails
        // and the directory is left as it is.
        mkdir(dir_.c_str(), 0700);
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir_ + "/" + file;
        // addr was zeroed and one byte is kept back, so the path is always terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // Binding fails if the socket file already exists; the caller then gets -1.
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    std::string runtime_, dir_;

private:
    bool hadRuntime_ = false;
    std::string oldRuntime_;
};

TEST_F(Broadcast, DatagramIsTwentyLittleEndianBytes) {
    int fd = bindRaw("raw");
    ASSERT_GE(fd, 0);
    // Any socket file in the directory receives each broadcast, so this raw socket sees the
    // datagram as it goes over the wire.
    ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, 0xC123, 0x0102030405060708ull,
                                   -2));
    unsigned char got[64];
    // MSG_DONTWAIT requires the datagram to be queued before SendNotifyMessageA returned, and the
    // 64-byte buffer would show a longer datagram as n above 20.
    ssize_t n = recv(fd, got, sizeof got, MSG_DONTWAIT);
    // Four bytes of message, then eight each of wParam and lParam, least significant byte first;
    // -2 is sign-extended to the eight bytes FE FF FF FF FF FF FF FF.
    const unsigned char expected[20] = {0x23, 0xC1, 0x00, 0x00,                          // msg
                                        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // wParam
                                        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // lParam
    ASSERT_EQ(n, 20);
    EXPECT_EQ(std::memcmp(got, expected, 20), 0);
    close(fd);
}

TEST_F(Broadcast, ListenerDecodesWhatWasSent) {
    int fd = platform_listenBroadcast();
    ASSERT_GE(fd, 0);
    // The listener creates the directory, and only its owner may enter it.
    EXPECT_EQ(permissions(dir_), 0700u);
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {0xE92C, 3, 0},
        {0xFFFF, static_cast<WPARAM>(3 - 65536), -2147483648LL},  // sign-extended to 64 bits
        {0xC000, ~WPARAM{0}, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, c.message, c.wParam, c.lParam));
        UINT msg = 0;
        WPARAM w = 0;
        LPARAM l = 0;
        ASSERT_TRUE(platform_receiveBroadcast(fd, 5000, &msg, &w, &l));
        EXPECT_EQ(msg, c.message);
        EXPECT_EQ(w, c.wParam);
        EXPECT_EQ(l, c.lParam);
    }
    // The queue is now empty: both a zero and a short timeout report nothing, and null output
    // pointers are accepted.
    EXPECT_FALSE(platform_receiveBroadcast(fd, 0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(platform_receiveBroadcast(fd, 10, nullptr, nullptr, nullptr));

    platform_closeBroadcast(fd);
    // Sending still succeeds with no one listening; the emptied directory shows the closed
    // listener removed its socket file.
    EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, 1, 2, 3));
    EXPECT_EQ(rmdir(dir_.c_str()), 0) << "the listener's socket file was left behind";
}

TEST_F(Broadcast, DeadAndFullListenersDoNotStopTheOthers) {
    int dead = bindRaw("dead");
    ASSERT_GE(dead, 0);
    // The socket file remains with nothing bound to it.
    close(dead);  // the file stays, nobody listens

    int full = bindRaw("full");
    ASSERT_GE(full, 0);
    int filler = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir_ + "/full").c_str(), sizeof addr.sun_path - 1);
    const char junk[20] = {};
    int queued = 0;
    // Sends without blocking until the kernel reports the receive queue of "full" as full.
    while (sendto(filler, junk, sizeof junk, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == static_cast<ssize_t>(sizeof junk))
        ++queued;
    ASSERT_GT(queued, 0);
    // errno still holds the result of the last, failed send.
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    int first = platform_listenBroadcast();
    int second = platform_listenBroadcast();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, 0xC001, 7, -7));
    for (int fd : {first, second}) {
        UINT msg = 0;
        LPARAM l = 0;
        // A null output pointer skips wParam only.
        ASSERT_TRUE(platform_receiveBroadcast(fd, 5000, &msg, nullptr, &l));
        EXPECT_EQ(msg, 0xC001u);
        EXPECT_EQ(l, -7);
    }
    // The dead socket's file was removed during the send, but the full one was kept, since it may
    // still be read.
    EXPECT_FALSE(exists(dir_ + "/dead"));
    EXPECT_TRUE(exists(dir_ + "/full"));

    platform_closeBroadcast(first);
    platform_closeBroadcast(second);
    close(filler);
    close(full);
}

TEST_F(Broadcast, ForeignDatagramsAreDropped) {
    int fd = platform_listenBroadcast();
    ASSERT_GE(fd, 0);
    int raw = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un self{};
    socklen_t len = sizeof self;
    // The fd returned on Linux is a socket, so its own address can be asked for.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len), 0);
    const char shortOne[5] = {1, 2, 3, 4, 5};
    const char longOne[21] = {};
    // Datagrams of 5 and 21 bytes are queued ahead of the real one; receiving 0xD000 first shows
    // both were discarded, not decoded.
    sendto(raw, shortOne, sizeof shortOne, 0, reinterpret_cast<sockaddr*>(&self), len);
    sendto(raw, longOne, sizeof longOne, 0, reinterpret_cast<sockaddr*>(&self), len);
    ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, 0xD000, 1, 2));
    UINT msg = 0;
    ASSERT_TRUE(platform_receiveBroadcast(fd, 5000, &msg, nullptr, nullptr));
    EXPECT_EQ(msg, 0xD000u);
    close(raw);
    platform_closeBroadcast(fd);
}

TEST_F(Broadcast, NoDirectoryNoWindowAndForeignDirectory) {
    // With no directory there is no one to reach; the send still succeeds and creates no
    // directory.
    EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, 0xC001, 0, 0));
    EXPECT_FALSE(exists(dir_));
    int notBroadcast = 0;
    // Only HWND_BROADCAST is accepted as a target.
    EXPECT_FALSE(SendNotifyMessageA(&notBroadcast, 0xC001, 0, 0));
    EXPECT_FALSE(platform_receiveBroadcast(-1, 0, nullptr, nullptr, nullptr));

    // Others could read or forge messages in a directory they can enter.
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    // chmod because the process umask may have cleared bits of the mode given to mkdir.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // A directory others can enter is refused for listening and for sending alike.
    EXPECT_EQ(platform_listenBroadcast(), -1);
    EXPECT_FALSE(SendNotifyMessageA(HWND_BROADCAST, 0xC001, 0, 0));
}

TEST_F(Broadcast, FallsBackToTmpWithoutRuntimeDir) {
    // An empty value counts as unset.
    setenv("XDG_RUNTIME_DIR", "", 1);
    int fd = platform_listenBroadcast();
    ASSERT_GE(fd, 0);
    sockaddr_un self{};
    socklen_t len = sizeof self;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len), 0);
    const std::string prefix = "/tmp/telem-broadcast-" + std::to_string(getuid()) + "/";
    // rfind with position 0 succeeds only when the path starts with the prefix.
    EXPECT_EQ(std::string(self.sun_path).rfind(prefix, 0), 0u) << self.sun_path;
    platform_closeBroadcast(fd);
}

TEST(Sleep, LastsAtLeastItsTime) {
    // A zero delay returns without waiting.
    Sleep(0);
    auto start = std::chrono::steady_clock::now();
    Sleep(25);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

// Below the 1600000000 floor the test sets for the real clock, so a hooked time can never pass for
// a real one.
__time64_t fixedClock() { return 1000000029; }

TEST(Time, WallClockHookAndDifference) {
    __time64_t stored = 0;
    __time64_t now = _time64(&stored);
    EXPECT_EQ(stored, now);
    // _time64 and time() are read a moment apart; up to 2 seconds of difference is allowed.
    EXPECT_LE(std::llabs(static_cast<long long>(now - time(nullptr))), 2);
    EXPECT_GT(_time64(nullptr), 1600000000);

    platform_setClock(fixedClock);
    EXPECT_EQ(_time64(nullptr), 1000000029);
    // The hook sets the stored value as well as the returned one.
    EXPECT_EQ(_time64(&stored), 1000000029);
    EXPECT_EQ(stored, 1000000029);
    // Passing nullptr puts the real clock back.
    platform_setClock(nullptr);
    EXPECT_GT(_time64(nullptr), 1600000000);

    struct Case {
        __time64_t later, earlier;
        double expected;
    };
    const Case cases[] = {
        {1000000029, 1000000000, 29.0},
        {1000000000, 1000000030, -30.0},
        {1000000000, 0, 1000000000.0},
        {INT64_C(1) << 40, -(INT64_C(1) << 40), 2199023255552.0},
    };
    for (const Case& c : cases) EXPECT_EQ(_difftime64(c.later, c.earlier), c.expected);
}

TEST(Assert, ReportsInDebugBuildsAndNeverStops) {
    testing::internal::CaptureStderr();
    // Reaching the next line shows the call returns instead of ending the process.
    _assert("varIdx >= 0", "telem/telem_client", 123);
    std::string err = testing::internal::GetCapturedStderr();
#ifndef NDEBUG
    // The text must match exactly: expression, file, line number and a final newline.
    EXPECT_EQ(err, "Assertion failed: varIdx >= 0, file telem/telem_client, line 123\n");
#else
    // With NDEBUG the call writes nothing at all.
    EXPECT_EQ(err, "");
#endif
}

}  // namespace
