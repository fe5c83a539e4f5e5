// Reading sources and writing results safely: sources that are no regular file, the
// temporary file's name, creation, failure paths and the cleanup of leftovers.

#include "engine/enhance.h"
#include "engine/file_io.h"
#include "engine/paths.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Shared by the tests that call enhance_image_file. Each of those calls is meant to fail on its
// source or its output name, so no pixels made with these settings are checked here.
const engine::RunSettings pil_bw{engine::Method::pil, engine::ColorMode::bw, 2.0, 3.0};

// Lists the direct entries of one folder, dot files included, so a forgotten temporary file shows
// up in a comparison. The iterator throws if the folder does not exist.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(engine::path_to_utf8(e.path().filename()));
    return names;
}

// Reads without going through engine::read_file, so a check of the writer does not lean on the
// reader. A missing file reads as an empty string, hence comparing with a non-empty text also
// proves that the file exists.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read from the next line on.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5};

// Hooks are process-wide: every test that sets them puts the real ones back.
struct HookGuard {
    // The three hooks are, in order: the source of the random part of a temporary name, a callback
    // told each step of a write, and the answer to whether a process id is running. An empty one
    // stands for the real behaviour. Hooks that capture locals by reference need the guard
    // declared after those locals, so that it is destroyed first.
    explicit HookGuard(engine::FileIoHooks hooks) { engine::set_file_io_hooks(std::move(hooks)); }
    // Goes back to the real hooks, not to the ones set before, so guards cannot be nested.
    ~HookGuard() { engine::set_file_io_hooks({}); }
};

#ifndef _WIN32

// Each kind of entry that is no regular file fails at once (a FIFO used to block the
// reader in open() until some writer came).
struct SpecialSource {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // Creates the entry inside the folder and returns its path. It throws where the system cannot
    // make such an entry, which the test turns into a skip.
    fs::path (*make)(const fs::path& folder);
};

fs::path make_fifo(const fs::path& folder) {
    const fs::path p = folder / "pipe.jpg";
    if (mkfifo(p.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    return p;
}

// Binding is what creates the entry in the file system; no one has to listen on it.
fs::path make_socket(const fs::path& folder) {
    const fs::path p = folder / "s.png";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = p.string();
    // The path must leave room for its closing zero, which the zeroed address already holds. With
    // the 108 bytes Linux gives sun_path, 107 is the longest path that passes.
    if (fd < 0 || text.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket unavailable");
    std::copy(text.begin(), text.end(), address.sun_path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind failed");
    // Closing the descriptor does not remove the entry, so the socket file is still there for the
    // test.
    close(fd);
    return p;
}

// The link leads to a character device that never reports an end, so a reader that followed it and
// read to the end would not come back.
fs::path make_device_link(const fs::path& folder) {
    const fs::path p = folder / "zero.png";
    fs::create_symlink("/dev/zero", p);
    return p;
}

fs::path make_folder(const fs::path& folder) {
    fs::create_directory(folder / "x.png");
    return folder / "x.png";
}

// GoogleTest finds this by argument-dependent lookup and shows the kind's name in place of the raw
// bytes of two pointers.
void PrintTo(const SpecialSource& source, std::ostream* os) {
    *os << source.name;
}

class SpecialSourceTest : public ::testing::TestWithParam<SpecialSource> {};

TEST_P(SpecialSourceTest, FailsAtOnceAndWritesNothing) {
    ScratchDir dir;
    fs::path source;
    // Only the making of the entry is guarded, so an exception from the engine cannot pass for a
    // skip.
    try {
        source = GetParam().make(dir.path());
    } catch (const std::exception& e) {
        // The skip also returns from the test body, so the checks below never run with an empty
        // path.
        GTEST_SKIP() << e.what();
    }
    // The two layers report differently: read_file throws, while enhance_image_file catches the
    // failure and hands it back in its outcome.
    EXPECT_ANY_THROW(engine::read_file(source));
    const auto outcome = engine::enhance_image_file(source, dir / "out" / "r.png", pil_bw);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_FALSE(fs::exists(dir / "out" / "r.png"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialSourceTest,
                         ::testing::Values(SpecialSource{"Fifo", make_fifo},
                                           SpecialSource{"Socket", make_socket},
                                           SpecialSource{"LinkToDevice", make_device_link},
                                           SpecialSource{"Folder", make_folder}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReadFile, FifoFailureNamesTheReason) {
    ScratchDir dir;
    const fs::path fifo = make_fifo(dir.path());
    const auto outcome = engine::enhance_image_file(fifo, dir / "r.png", pil_bw);
    // The whole message is compared: "not a regular file", the kind in brackets (named pipe), then
    // the path.
    EXPECT_EQ(outcome.error, "不是普通文件 (命名管道): " + engine::path_to_utf8(fifo));
}

// The counterpart of the link to a device: what counts is the kind of the file a link leads to,
// not that it is a link.
TEST(ReadFile, LinkToARegularFileIsFollowed) {
    ScratchDir dir;
    write_text(dir / "real.bin", "content");
    fs::create_symlink(dir / "real.bin", dir / "link.bin");
    const auto bytes = engine::read_file(dir / "link.bin");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "content");
}

TEST(ProcessCheck, ThisProcessRunsAndAReapedChildDoesNot) {
    EXPECT_TRUE(engine::platform::process_is_running(engine::platform::current_process_id()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    // Reaping matters: until it is waited for, an ended child stays a zombie and its id still
    // exists, so the check below could find it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(engine::platform::process_is_running(child));
}

#endif  // !_WIN32

// The temporary name keeps within the name limit whatever the target's length, never cuts
// a character in two, and carries the writer's process id.
TEST(TemporaryName, FitsTheLimitAndCarriesTheProcessId) {
    struct Case {
        const char* label;
        std::string target;
    };
    const std::string chinese = "页";  // three bytes in UTF-8
    // The parts round the target take 23 bytes here: the leading dot, ".tc-tmp-", seven digits, a
    // dash and six random characters. That leaves 232 of 255 for the target, and 232 is 77 * 3 +
    // 1, so a cut by bytes alone would land inside the 78th character.
    std::string many_chinese;
    for (int i = 0; i < 80; ++i)
        many_chinese += chinese;  // 240 bytes
    const std::vector<Case> cases = {
        {"short", "a_enhanced.png"},
        {"230 bytes", std::string(216, 'n') + "_enhanced.png"},
        {"255 bytes", std::string(241, 'n') + "_enhanced.png"},
        {"multi-byte at the cut", many_chinese + "_enhanced.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path target = fs::path("folder") / engine::utf8_to_path(c.target);
        // The arguments after the target are the writer's process id, the random part and the
        // longest name allowed, in bytes.
        const fs::path temp = engine::temporary_name_for(target, 4194304, "k3x9q0", 255);
        const std::string name = temp.filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(temp.parent_path(), fs::path("folder"));
        EXPECT_EQ(name.front(), '.');
        // path_to_utf8 replaces broken bytes with a mark, so a name holding half a character would
        // differ from its own text.
        EXPECT_EQ(engine::path_to_utf8(temp.filename()), name) << "a character was cut in two";
        // Shortening may only touch the target's part: the id has to be readable again from the
        // finished name.
        EXPECT_EQ(engine::temporary_file_owner(temp.filename()), 4194304);
    }
}

TEST(TemporaryName, OnlyOurPatternNamesAnOwner) {
    // The answer -1 means that the name is not one of ours. The second row has an empty target
    // between the leading dot and ".tc-tmp-". Being strict matters because leftovers are
    // recognised by such names before they are deleted.
    const std::vector<std::pair<std::string, long>> cases = {
        {".a.png.tc-tmp-123-abc123", 123},
        {"..tc-tmp-7-zzzzzz", 7},
        {".a.pdf.tc-tmp-123-abc123.pdf", 123},  // the PDF renderer appends its extension
        {".a.pdf.tc-tmp-123-abc123.png", -1},
        {"a.png.tc-tmp-123-abc123", -1},   // no leading dot
        {".a.png.tc-tmp-123-abc12", -1},   // random part too short
        {".a.png.tc-tmp-123-ABC123", -1},  // upper case is never ours
        {".a.png.tc-tmp--abc123", -1},
        {".a.png.tc-tmp-12x-abc123", -1},
        {".a.png", -1},
        {"a_enhanced.png", -1},
    };
    for (const auto& [name, owner] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine::temporary_file_owner(fs::path(name)), owner);
    }
}

TEST(WriteAtomically, LongestLegalResultNamesAreWritten) {
    ScratchDir dir;
    // The temporary name adds 16 bytes plus the digits of the process id. At 230 it still fits
    // into 255 with up to nine digits; at 246 even a one-digit id gives 263, so the target's part
    // must be shortened.
    for (const std::size_t length : {230u, 246u, 255u}) {
        SCOPED_TRACE(length);
        const fs::path target = dir.path() / std::string(length, 'r');
        engine::write_file_atomically(target, payload);
        EXPECT_EQ(contents(target), std::string(payload.begin(), payload.end()));
    }
    EXPECT_EQ(names_in(dir.path()).size(), 3u) << "no temporary file remains";
}

TEST(WriteAtomically, CollidingTemporaryNamesAreSkippedAndLeftAlone) {
    ScratchDir dir;
    const fs::path target = dir / "r.png";
    const long pid = engine::platform::current_process_id();
    // Must be exactly the name the writer will try first, so it uses the same target, this
    // process's own id, the random part the hook returns and the same limit.
    const fs::path taken = engine::temporary_name_for(target, pid, "aaaaaa", 255);
    write_text(taken, "another writer's data");
    int calls = 0;
    // The first two draws give the taken name and the third a free one, so the writer has to draw
    // again after each collision.
    HookGuard guard({[&calls] { return ++calls <= 2 ? "aaaaaa" : "bbbbbb"; }, {}, {}});
    engine::write_file_atomically(target, payload);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(contents(taken), "another writer's data");
    EXPECT_EQ(contents(target), std::string(payload.begin(), payload.end()));
    // The file in the way carries this process's id, so neither the retry nor the sweep of
    // leftovers may remove it.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"r.png", taken.filename().string()}));
}

// A failure at any step after the temporary file exists removes it and keeps the older
// result as it was.
class WriteFaultTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WriteFaultTest, RemovesTheTemporaryFileAndKeepsTheOlderResult) {
    ScratchDir dir;
    const fs::path target = dir / "r.png";
    write_text(target, "older result");
    const std::string failing_step = GetParam();
    // The hook is told every step and throws only at the chosen one, so the steps before it have
    // really been carried out.
    HookGuard guard({{},
                     [&](std::string_view step) {
                         if (step == failing_step)
                             throw fs::filesystem_error(
                                 "injected", target,
                                 std::make_error_code(std::errc::no_space_on_device));
                     },
                     {}});
    EXPECT_THROW(engine::write_file_atomically(target, payload), fs::filesystem_error);
    EXPECT_EQ(contents(target), "older result");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"r.png"});
}

// These must be names the writer really reports. With an unknown one nothing would be thrown, and
// the test would fail at its EXPECT_THROW.
INSTANTIATE_TEST_SUITE_P(Steps, WriteFaultTest,
                         ::testing::Values("created", "written", "synced", "closed"),
                         [](const auto& row) { return std::string(row.param); });

TEST(WriteAtomically, CancelledBeforeTheRenameLeavesNothing) {
    ScratchDir dir;
    const fs::path target = dir / "r.png";
    write_text(target, "older result");
    engine::CancelToken token;
    // The token is cancelled when the bytes are already in the temporary file, so a look at it
    // only at the start of the write would miss this.
    HookGuard guard({{},
                     [&token](std::string_view step) {
                         if (step == "written")
                             token.cancel();
                     },
                     {}});
    EXPECT_THROW(engine::write_file_atomically(target, payload, &token), engine::Cancelled);
    EXPECT_EQ(contents(target), "older result");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"r.png"});
}

#ifndef _WIN32

// Lets this process grow no file past `bytes` (as a full disk would refuse the rest) while
// it lives; writes beyond fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // The signal is ignored before the limit is lowered, since SIGXFSZ by default ends the
    // process. Both settings hold for the whole process, so the object should live no longer than
    // the write under test.
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        // Only the soft limit is lowered. The hard one stays, which lets the destructor raise the
        // soft limit again without special rights.
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back first; restoring the signal's handler before it would leave a moment
        // in which a large write could end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would put the old limit and handler back a second time, perhaps while another object
    // still needs its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // The constructor does not throw when the limit is refused, so a test must ask here before it
    // expects a write to fail.
    bool set() const { return set_; }

  private:
    void (*old_handler_)(int);
    rlimit old_{};
    bool set_ = false;
};

TEST(WriteAtomically, AWriteTheSystemRefusesLeavesNoTemporaryFileAndTheOlderResult) {
    ScratchDir dir;
    const fs::path target = dir / "r.png";
    write_text(target, "older result");
    const std::vector<std::uint8_t> large(64 * 1024, 7);
    {
        // The first 4096 of the 65536 bytes fit, so the refusal comes with a partly written
        // temporary file on the disk.
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_THROW(engine::write_file_atomically(target, large), fs::filesystem_error);
    }
    EXPECT_EQ(contents(target), "older result");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"r.png"});
}

// Large results go to the disk by whole blocks and end through the cache: every size
// around the block and chunk edges comes back byte for byte, and a file the system cuts
// short mid-way still fails and leaves the older result.
TEST(WriteAtomically, LargeResultsAreWrittenWholeAtEverySize) {
    ScratchDir dir;
    const fs::path target = dir / "r.jpg";
    constexpr std::size_t mib = std::size_t{1} << 20;
    // One byte below a MiB, exactly one, one byte short of a further 4096-byte block, and several
    // MiB with an odd tail of 123 bytes.
    for (const std::size_t size : {mib - 1, mib, mib + 4095, 3 * mib + 123}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // The product alone repeats every 256 bytes, so the block number is mixed in to tell
            // neighbouring 4096-byte blocks apart: byte 0 is 0, while byte 4096 is 0 ^ 1 = 1.
            // Blocks swapped or written twice in a row then show in the comparison.
            bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12));
        }
        engine::write_file_atomically(target, bytes);
        EXPECT_EQ(engine::read_file(target), bytes);
    }
    write_text(target, "older result");
    {
        // Two of the three MiB fit, so the write is cut short well after it began.
        const FileSizeLimit limit(2 * mib);
        ASSERT_TRUE(limit.set());
        EXPECT_THROW(engine::write_file_atomically(target, std::vector<std::uint8_t>(3 * mib, 9)),
                     fs::filesystem_error);
    }
    EXPECT_EQ(contents(target), "older result");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"r.jpg"});
}

#endif  // !_WIN32

// A front end ending the program takes away the file a worker is writing at that moment;
// the worker's rename then fails and nothing of it remains.
// A test may set the seams while a worker writes: every write still comes out whole, and
// the race detector sees every hand-over of the seams under a lock.
TEST(WriteAtomically, SeamsChangedWhileAnotherThreadWritesLeaveEveryFileWhole) {
    ScratchDir dir;
    constexpr int writes = 40;
    // Atomic because the hook runs on the writing thread. The count is not checked: how many steps
    // meet a hook depends on timing.
    std::atomic<int> steps_seen{0};
    std::thread writer([&] {
        for (int i = 0; i < writes; ++i) {
            engine::write_file_atomically(dir / (std::to_string(i) + ".bin"), payload);
        }
    });
    for (int i = 0; i < writes; ++i) {
        // The writer may still be running this hook after the next line resets it, so what it
        // captures has to live until the join.
        engine::set_file_io_hooks({{}, [&](std::string_view) { ++steps_seen; }, {}});
        engine::set_file_io_hooks({});
    }
    // Joined before the files are read, so that all 40 writes are done and no temporary file can
    // still be in use.
    writer.join();
    const HookGuard real({});
    for (int i = 0; i < writes; ++i) {
        const fs::path written = dir / (std::to_string(i) + ".bin");
        EXPECT_EQ(engine::read_file(written), payload) << written;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), writes)
        << "no temporary file is left";
}

TEST(WriteAtomically, LiveTemporaryFilesCanBeTakenAway) {
    ScratchDir dir;
    const fs::path target = dir / "r.png";
    std::set<std::string> during;
    HookGuard guard({{},
                     [&](std::string_view step) {
                         if (step == "written") {
                             // The names are taken before the removal; otherwise an empty folder
                             // at the end could also mean that the file never existed.
                             during = names_in(dir.path());
                             // Called from within the write itself, which fixes the moment: the
                             // bytes are written, but the rename is still to come.
                             engine::remove_live_temporary_files();
                         }
                     },
                     {}});
    EXPECT_THROW(engine::write_file_atomically(target, payload), fs::filesystem_error);
    EXPECT_EQ(during.size(), 1u) << "the temporary file existed";
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Leftovers of writers that no longer run go when a run first writes into the folder;
// files of running writers (this one included), other names and folders stay.
TEST(WriteAtomically, FirstWriteIntoAFolderRemovesOnlyDeadWritersLeftovers) {
    ScratchDir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const long self = engine::platform::current_process_id();
    const fs::path target = out / "r.png";
    // The ids 900001 and 900002 need not exist: the hook below answers for them, so the result
    // does not depend on what runs on the machine.
    const fs::path dead = engine::temporary_name_for(target, 900001, "dead00", 255);
    const fs::path alive = engine::temporary_name_for(target, 900002, "live00", 255);
    const fs::path own = engine::temporary_name_for(target, self, "own000", 255);
    // Has a dead writer's name but is a folder, so the name alone must not be enough for a
    // removal.
    const fs::path folder_named_so = engine::temporary_name_for(target, 900001, "dir000", 255);
    for (const fs::path& p : {dead, alive, own})
        write_text(p, "x");
    fs::create_directory(folder_named_so);
    write_text(out / "a.png.tc-tmp-900001-abcdef", "not ours: no leading dot");
    std::vector<long> asked;
    // Records every id asked about and calls only 900002 running.
    HookGuard guard({{}, {}, [&asked](long pid) {
                         asked.push_back(pid);
                         return pid == 900002;
                     }});
    // The leftovers must be in place before this line, because the sweep belongs to the first
    // write into a folder. The scratch folder is new, so no earlier write can have used it up.
    engine::write_file_atomically(target, payload);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::is_directory(folder_named_so));
    EXPECT_TRUE(fs::exists(out / "a.png.tc-tmp-900001-abcdef"));
    // This process's files must be recognised by their id without asking the hook, which would
    // have answered that their writer is dead.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), self), 0)
        << "our own files are never in doubt";
}

TEST(Paths, TextOfAPathNeverThrowsAndMarksBrokenBytes) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Each byte that is part of no valid character gets a mark of its own: the three bytes of the
    // surrogate give three marks, and the two left of a cut character give two.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"扫描 件.png", "扫描 件.png"},
        {"a\xFF.png", "a" + fffd + ".png"},
        {"a\xC0\xAF.png", "a" + fffd + fffd + ".png"},             // overlong form of '/'
        {"a\xED\xA0\x80.png", "a" + fffd + fffd + fffd + ".png"},  // a surrogate
        {"\xE9\xA1", fffd + fffd},                                 // cut short
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
#ifndef _WIN32
        // Checked only where a path keeps its narrow bytes as they are; on Windows building the
        // path would already convert them.
        EXPECT_EQ(engine::path_to_utf8(fs::path(bytes)), text);
#endif
    }
}

TEST(Paths, FormatExtensionIsTheWholeSuffix) {
    struct Case {
        const char* name;
        const char* extension;
        bool plain;
    };
    // A suffix needs a name before it that is more than dots, so "..png" has none, though
    // std::filesystem would give ".png" for it. A plain extension has something after its dot and
    // no characters such as '_' or '~'.
    const std::vector<Case> cases = {
        {"a.PNG", ".png", true},
        {"a.tar.JPEG", ".jpeg", true},
        {"a.png_old", ".png_old", false},
        {"a.jpg~", ".jpg~", false},
        {"..png", "", false},
        {".png", "", false},
        {"notes", "", false},
        {"a.", ".", false},
        {"a.tif", ".tif", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::format_extension(fs::path(c.name)), c.extension);
        EXPECT_EQ(engine::is_plain_extension(c.extension), c.plain);
    }
}

TEST(Paths, AsciiLowerChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(engine::ascii_lower("A.Tar.JPEG"), "a.tar.jpeg");
    // '@' and '[' stand just outside A to Z, '`' and '{' just outside a to z. Setting the case bit
    // without a range check would turn '@' into '`' and '[' into '{'.
    EXPECT_EQ(engine::ascii_lower("@[`{09_"), "@[`{09_");  // neighbours of the letter ranges
    // UTF-8 bytes stay as they are: Ä (C3 84) and the full-width Ｐ (EF BC B0).
    EXPECT_EQ(engine::ascii_lower("\xC3\x84\xEF\xBC\xB0.PNG"), "\xC3\x84\xEF\xBC\xB0.png");
    EXPECT_EQ(engine::ascii_lower(""), "");
}

// Only a whole suffix names a format: these used to be written as PNG or JPEG.
TEST(EnhanceFile, ExtensionsThatOnlyBeginWithAFormatNameFail) {
    ScratchDir dir;
    // The source is a valid image, so the output name is the only reason left for a failure.
    test_support::write_image(dir / "a.png", test_support::make_text_page(30, 20, 1));
    for (const char* name : {"a.png_old", "a.jpg~", "..png", "a.png.", "a.webp-1"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir / "out" / name;
        const auto outcome = engine::enhance_image_file(dir / "a.png", out, pil_bw);
        EXPECT_FALSE(outcome.ok);
        // rfind from position 0 asks whether the message begins with "unsupported output format";
        // what follows is left open.
        EXPECT_EQ(outcome.error.rfind("不支持的输出格式", 0), 0u) << outcome.error;
        EXPECT_FALSE(fs::exists(out));
    }
    // No temporary file may stay behind either. Listing throws on a missing folder, so this also
    // needs "out" to have been created despite the failures.
    EXPECT_TRUE(names_in(dir / "out").empty());
}

}  // namespace
