/*
 * Checks how images are found below a folder: which names count, in what order files and
 * subfolders come, and what links, missing folders and locked folders contribute. The search tests
 * build a small tree in a scratch folder, run the search and compare the paths found, made
 * relative to the root, with the names expected. Listing order is up to the file system, so they
 * sort names, allow either order of subtrees, or compare with a listing of their own. The
 * locked-folder test repeats its search in a child process where the current user can list any
 * folder.
 */
#include "engine/paths.h"
#include "run/folder_search.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// The content is no image, which suffices because the search goes by names. The parent folder must
// exist, since a stream that fails to open reports nothing here.
void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

// Keeps the order of `found` and gives UTF-8 names with forward slashes on each platform, so one
// expected text fits all. The paths are compared as text without touching the disk, so `root` must
// be spelled as it was for the search.
std::vector<std::string> names_relative_to(const fs::path& root,
                                           const std::vector<fs::path>& found) {
    std::vector<std::string> names;
    for (const fs::path& p : found) {
        const std::u8string generic = p.lexically_relative(root).generic_u8string();
        names.emplace_back(generic.begin(), generic.end());
    }
    return names;
}

// Leading dots do not begin an extension: ".png" and "..png" have none, while ".a.png" has one. A
// trailing blank is part of the extension, so "a.jpg " is refused, and "tif" is not on the list
// although "tiff" is.
TEST(FolderSearch, ExtensionTestIsCaseBlindAndIgnoresLeadingDots) {
    for (const char* yes : {"a.jpg", "a.JPG", "b.Png", "c.jpeg", "d.bmp", "e.TIFF", "f.webp",
                            ".a.png", "IMG_1.HEIC", "g.heif", "h.avif"}) {
        EXPECT_TRUE(run::has_image_extension(yes)) << yes;
    }
    for (const char* no :
         {"c.tif", "d.jpeg.txt", ".png", "..png", "png", "a.gif", "a.jpg ", "a.hei", "a.heics"}) {
        EXPECT_FALSE(run::has_image_extension(no)) << no;
    }
}

TEST(FolderSearch, TakesImagesTopDownAndDescendsFoldersWhateverTheirNames) {
    test_support::ScratchDir dir;
    const fs::path root = dir / "素材 根";
    // A folder with an image's name must be descended into and must not itself be returned.
    fs::create_directories(root / "x.jpg" / "deeper");
    fs::create_directories(root / "sub");
    for (const char* name : {"a.JPG", "b.Png", "c.tif", "d.jpeg.txt", ".png"})
        touch(root / name);
    touch(root / "x.jpg" / "e.webp");
    touch(root / "x.jpg" / "deeper" / "f.bmp");
    touch(root / "sub" / engine::utf8_to_path("图 1.tiff"));

    const std::vector<fs::path> found = run::find_images(root);
    std::vector<std::string> names = names_relative_to(root, found);

    // The root's own files come first (in listing order), then each subtree whole.
    ASSERT_EQ(names.size(), 5u);
    // The size asserted above makes this split, and the three elements read further down, valid.
    std::vector<std::string> own(names.begin(), names.begin() + 2);
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{"a.JPG", "b.Png"}));
    // Left unsorted on purpose, because here the order is under test: `e.webp` has to come before
    // the deeper `f.bmp`, and the two must not be parted by the other subtree.
    const std::vector<std::string> rest(names.begin() + 2, names.end());
    const std::vector<std::string> x_first = {"x.jpg/e.webp", "x.jpg/deeper/f.bmp",
                                              "sub/图 1.tiff"};
    const std::vector<std::string> sub_first = {"sub/图 1.tiff", "x.jpg/e.webp",
                                                "x.jpg/deeper/f.bmp"};
    EXPECT_TRUE(rest == x_first || rest == sub_first)
        << rest[0] << ", " << rest[1] << ", " << rest[2];
}

TEST(FolderSearch, LinksToFoldersAreNotFollowedAndMissingFoldersGiveNothing) {
    test_support::ScratchDir dir;
    fs::create_directories(dir / "real");
    touch(dir / "real" / "a.png");
    fs::create_directories(dir / "root");
    std::error_code ec;
    // The link bears an image's name, so it shows both that the link is not followed and that it
    // is not taken as a file. The error code lets the test skip where links may not be made.
    fs::create_directory_symlink(dir / "real", dir / "root" / "link.png", ec);
    if (ec)
        GTEST_SKIP() << "symbolic links unavailable: " << ec.message();
    touch(dir / "root" / "b.png");

    EXPECT_EQ(names_relative_to(dir / "root", run::find_images(dir / "root")),
              std::vector<std::string>{"b.png"});
    // A root that does not exist gives an empty list and no exception.
    EXPECT_TRUE(run::find_images(dir / "does not exist").empty());
}

// Letter case makes no difference to the search: both files are taken, in the order the
// file system lists them.
TEST(FolderSearch, NamesDifferingOnlyInLetterCaseAreBothTakenInListingOrder) {
    test_support::ScratchDir dir;
    touch(dir / "Page.png");
    // Where case is ignored, the file just made answers to this name too, and the three names
    // would be one file.
    if (fs::exists(dir / "page.png"))
        GTEST_SKIP() << "this file system does not tell letter case apart";
    touch(dir / "page.png");
    touch(dir / "PAGE.PNG");
    std::vector<std::string> listed;
    // A listing made independently of the search; nothing changes in the folder between the two,
    // so their orders can be compared.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        listed.push_back(entry.path().filename().string());
    EXPECT_EQ(names_relative_to(dir.path(), run::find_images(dir.path())), listed);
    // Without this count, two equally incomplete lists would pass.
    EXPECT_EQ(listed.size(), 3u);
}

#ifndef _WIN32
// Gives a folder back its permissions when the test ends, however it ends, so that the
// scratch folder can be removed.
class LockedFolder {
  public:
    explicit LockedFolder(fs::path folder) : folder_(std::move(folder)) {
        fs::permissions(folder_, fs::perms::none);
    }
    ~LockedFolder() { fs::permissions(folder_, fs::perms::owner_all); }
    // A copy would unlock the folder when it went out of scope, while the first object still
    // counted on the lock.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

  private:
    fs::path folder_;
};

// The search of `root` made by a child process that has given up its rights (to the user
// "nobody"), one found path a line; nullopt when the rights cannot be given up. Root lists
// every folder whatever its permissions, so only an unprivileged search meets a locked one.
std::optional<std::vector<std::string>> search_without_rights(const fs::path& root) {
    constexpr uid_t nobody = 65534;
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    // A failed fork returns -1 and goes on as the parent: its read ends at once and the test of
    // `child` below gives nullopt.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first, since a process that has given up root may no longer change its
        // group.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        // The child leaves through `_exit` on each path, so it neither runs the parent's exit
        // handlers nor flushes test output it inherited.
        std::string lines;
        for (const std::string& name : names_relative_to(root, run::find_images(root)))
            lines += name + "\n";
        const bool written =
            ::write(fds[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    // Read to the end before waiting: a child with more output than the pipe holds would otherwise
    // block while the parent waited for it. The end is seen because the parent has closed its own
    // writing end.
    std::string lines;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // `child < 0` has to be tested first, because `waitpid` with -1 would wait for any child of
    // the test process.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::vector<std::string> names;
    // Each name was sent with its line break, so "a.png\nopen/c.png\n" gives two names and no
    // empty last one.
    for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
         start = end + 1)
        names.push_back(lines.substr(start, end - start));
    return names;
}

TEST(FolderSearch, SubfolderThatCannotBeListedContributesNothing) {
    test_support::ScratchDir dir;
    fs::create_directories(dir / "locked");
    fs::create_directories(dir / "open");
    touch(dir / "a.png");
    touch(dir / "locked" / "b.png");
    touch(dir / "open" / "c.png");
    // The unprivileged user must be able to list these two, or the result would lack "open/c.png"
    // for the wrong reason.
    for (const fs::path& folder : {dir.path(), dir / "open"})
        fs::permissions(folder, fs::perms::all, fs::perm_options::add);
    // Declared after `dir` and so destroyed before it, which gives the permissions back in time
    // for the folder's removal. The files inside had to be made before this line.
    const LockedFolder lock(dir / "locked");

    std::vector<std::string> names;
    std::error_code ec;
    // An error here shows that this process is itself shut out and can run the search directly; no
    // error means it can list the folder despite its permissions, as root can.
    fs::directory_iterator probe(dir / "locked", ec);
    if (ec) {
        names = names_relative_to(dir.path(), run::find_images(dir.path()));
    } else {
        const std::optional<std::vector<std::string>> found = search_without_rights(dir.path());
        if (!found)
            GTEST_SKIP() << "the locked folder is listable and rights cannot be given up here";
        names = *found;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "open/c.png"}));
}
#endif

}  // namespace
