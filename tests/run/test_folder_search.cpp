#include "engine/paths.h"
#include "run/folder_search.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

std::vector<std::string> names_relative_to(const fs::path& root,
                                           const std::vector<fs::path>& found) {
    std::vector<std::string> names;
    for (const fs::path& p : found) {
        const std::u8string generic = p.lexically_relative(root).generic_u8string();
        names.emplace_back(generic.begin(), generic.end());
    }
    return names;
}

TEST(FolderSearch, ExtensionTestIsCaseBlindAndIgnoresLeadingDots) {
    for (const char* yes :
         {"a.jpg", "a.JPG", "b.Png", "c.jpeg", "d.bmp", "e.TIFF", "f.webp", ".a.png"}) {
        EXPECT_TRUE(run::has_image_extension(yes)) << yes;
    }
    for (const char* no : {"c.tif", "d.jpeg.txt", ".png", "..png", "png", "a.gif", "a.jpg "}) {
        EXPECT_FALSE(run::has_image_extension(no)) << no;
    }
}

TEST(FolderSearch, TakesImagesTopDownAndDescendsFoldersWhateverTheirNames) {
    test_support::ScratchDir dir;
    const fs::path root = dir / "素材 根";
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
    std::vector<std::string> own(names.begin(), names.begin() + 2);
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{"a.JPG", "b.Png"}));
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
    fs::create_directory_symlink(dir / "real", dir / "root" / "link.png", ec);
    if (ec)
        GTEST_SKIP() << "symbolic links unavailable: " << ec.message();
    touch(dir / "root" / "b.png");

    EXPECT_EQ(names_relative_to(dir / "root", run::find_images(dir / "root")),
              std::vector<std::string>{"b.png"});
    EXPECT_TRUE(run::find_images(dir / "does not exist").empty());
}

}  // namespace
