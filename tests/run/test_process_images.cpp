// The worker's messages, their texts, order and counts, for every way a run can go.

#include "engine/failure_text.h"
#include "engine/file_io.h"
#include "engine/paths.h"
#include "engine/thread_limit.h"
#include "run/enhance_request.h"
#include "run/process_images.h"
#include "support/run_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using run::RunMessage;
using test_support::message_lines;

// A stand-in request: fails for sources named in `failing`, can raise, and can press stop
// while a given source (counted from 1) is under way.
struct FakeRequest {
    // These names post an error line and return false, as the real request does on failure.
    std::set<std::string> failing;
    // These names throw instead, and nothing is posted by the request.
    std::set<std::string> raising;
    // Zero means no stop, because the count it is compared with is at least 1 by then.
    int stop_during = 0;
    // Must be set whenever `stop_during` names a source, since it is followed without a test.
    std::atomic<bool>* stop = nullptr;
    // Source and result path of each call in order, including calls that then fail or throw.
    std::vector<std::pair<fs::path, fs::path>> calls;

    // The function holds a pointer to this object, so the object must outlive the run and stay
    // where it is.
    run::EnhanceFunction function() {
        return [this](run::RunQueue& queue, const fs::path& image, const fs::path& output,
                      const engine::RunSettings&, engine::SourceReadAhead*) {
            // Recorded before anything else, so the size is the number of the source under way,
            // counted from 1.
            calls.emplace_back(image, output);
            // Only the flag is set; the source under way still ends in its usual way.
            if (stop_during == static_cast<int>(calls.size()))
                stop->store(true);
            const std::string name = image.filename().string();
            if (raising.contains(name))
                throw std::runtime_error("磁盘已满");
            if (failing.contains(name)) {
                queue.put(RunMessage::log("处理错误: 坏文件"));
                return false;
            }
            return true;
        };
    }
};

constexpr engine::RunSettings pil_bw{engine::Method::pil, engine::ColorMode::bw, 2.0, 3.0};

// "a.png" and a second small page `other` in `dir`; returns the bytes of `other`, which
// the run must leave as they are.
std::vector<std::uint8_t> write_source_and(const test_support::ScratchDir& dir,
                                           const std::string& other) {
    test_support::write_image(dir / "a.png", test_support::make_text_page(24, 16, 3));
    test_support::write_image(dir / other, test_support::make_text_page(24, 16, 3, 9));
    // Read back from the disk, so a later comparison shows whether the file itself was touched,
    // not just whether its picture is the same.
    return engine::read_file(dir / other);
}

// The last member is empty, so no result path is planned and the run names the results itself.
run::RunInputs inputs_of(std::vector<fs::path> files) {
    return {std::move(files), fs::path("out"), pil_bw, {}};
}

// Gives the separator of the platform, as the log line does, so the expected text also fits
// Windows.
std::string out(const std::string& name) {
    return (fs::path("out") / name).string();
}

// Pins the full sequence for one source: the opening progress comes before the source's lines, and
// "finished" closes the run after the summary.
TEST(ProcessImages, OneSourceGivesTheCompletedSequence) {
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    FakeRequest fake;
    run::process_images(inputs_of({fs::path("in") / "a.png"}), queue, stop, fake.function());
    EXPECT_EQ(message_lines(queue),
              (std::vector<std::string>{
                  "progress: 0", "progress_text: 1/1", "log: 正在处理: a.png",
                  "log: ✓ 处理完成: " + out("a_enhanced.png"), "progress: 100", "status: 处理完成",
                  "progress_text: 已完成", "log: 处理结果: 成功 1 个, 失败 0 个", "finished"}));
    // Asserted so that the index on the next line is valid.
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].second, fs::path("out") / "a_enhanced.png");
}

// Progress after source k of 4 is k * 100 / 4, and a failed source moves it on just as a good one
// does. A request that returns false leaves two lines, its own and the run's, while one that
// throws leaves the run's single line.
TEST(ProcessImages, FourSourcesPostQuarterProgressAndFailuresKeepTheRunGoing) {
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    FakeRequest fake;
    fake.failing = {"b.jpg"};
    fake.raising = {"c.bmp"};
    // Kept as a path because the failure line shows the whole source path, while the line that
    // opens a source shows its file name alone.
    const fs::path b = fs::path("in") / "b.jpg";
    run::process_images(inputs_of({"in/a.png", b, "in/c.bmp", "in/d"}), queue, stop,
                        fake.function());
    EXPECT_EQ(message_lines(queue),
              (std::vector<std::string>{"progress: 0",
                                        "progress_text: 1/4",
                                        "log: 正在处理: a.png",
                                        "log: ✓ 处理完成: " + out("a_enhanced.png"),
                                        "progress: 25",
                                        "progress_text: 2/4",
                                        "log: 正在处理: b.jpg",
                                        "log: 处理错误: 坏文件",
                                        "log: ✗ 处理失败: " + b.string(),
                                        "progress: 50",
                                        "progress_text: 3/4",
                                        "log: 正在处理: c.bmp",
                                        "log: ✗ 处理出错: 磁盘已满",
                                        "progress: 75",
                                        "progress_text: 4/4",
                                        "log: 正在处理: d",
                                        "log: ✓ 处理完成: " + out("d_enhanced"),
                                        "progress: 100",
                                        "status: 处理完成",
                                        "progress_text: 已完成",
                                        "log: 处理结果: 成功 2 个, 失败 2 个",
                                        "finished"}));
}

// A request that raises is reported with the text every other reporter gives (the preview,
// the request's own line): one wording for lack of memory, always valid UTF-8.
TEST(ProcessImages, RaisedFailureReadsAsEverywhereElse) {
    struct Row {
        const char* name;
        // An exception pointer lets one table hold any thrown type, even an int.
        std::exception_ptr raised;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"lack of memory", std::make_exception_ptr(std::bad_alloc()), "内存不足"},
        {"bytes that are no text", std::make_exception_ptr(std::runtime_error("坏\xFF名")),
         "坏\xEF\xBF\xBD名"},
        {"no std::exception", std::make_exception_ptr(42), "未知错误"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The text is checked at its origin first and then in the run's log, which shows that the
        // run adds no wording of its own.
        EXPECT_EQ(engine::describe_failure(row.raised), row.text);
        run::RunQueue queue;
        std::atomic<bool> stop{false};
        const run::EnhanceFunction raising = [&](run::RunQueue&, const fs::path&, const fs::path&,
                                                 const engine::RunSettings&,
                                                 engine::SourceReadAhead*) {
            // This does not return; the `return` after it serves to give the lambda its bool
            // result.
            std::rethrow_exception(row.raised);
            return true;
        };
        run::process_images(inputs_of({"in/a.png"}), queue, stop, raising);
        const std::vector<std::string> lines = message_lines(queue);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "log: ✗ 处理出错: " + row.text),
                  lines.end());
    }
}

// With the flag already set, not even the first "progress: 0" or "1/2" is posted. Progress still
// goes to 100, so a cancelled run ends with a full bar and a summary of zeros.
TEST(ProcessImages, StopSetBeforeTheFirstSourceProcessesNothing) {
    run::RunQueue queue;
    std::atomic<bool> stop{true};
    FakeRequest fake;
    run::process_images(inputs_of({"in/a.png", "in/b.png"}), queue, stop, fake.function());
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(
        message_lines(queue),
        (std::vector<std::string>{"status: 处理已取消", "progress_text: 已取消", "progress: 100",
                                  "log: 处理结果: 成功 0 个, 失败 0 个", "finished"}));
}

// The flag is looked at before a source begins and not after the last one, so a stop during source
// 1 or 2 cancels the run, while one during source 3 of 3 changes nothing.
TEST(ProcessImages, StopDuringSourceKFinishesItAndBeginsNoOther) {
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        run::RunQueue queue;
        std::atomic<bool> stop{false};
        FakeRequest fake;
        fake.stop = &stop;
        fake.stop_during = k;
        run::process_images(inputs_of({"in/1.png", "in/2.png", "in/3.png"}), queue, stop,
                            fake.function());
        const std::vector<std::string> lines = message_lines(queue);
        EXPECT_EQ(fake.calls.size(), static_cast<std::size_t>(k));
        // Both endings are compared over five lines. A cancelled run posts its status before
        // "progress: 100", a completed one after it.
        const std::vector<std::string> tail(lines.end() - 5, lines.end());
        if (k < 3) {
            EXPECT_EQ(tail, (std::vector<std::string>{
                                "status: 处理已取消", "progress_text: 已取消", "progress: 100",
                                "log: 处理结果: 成功 " + std::to_string(k) + " 个, 失败 0 个",
                                "finished"}));
        } else {  // no stop test follows the last source: the run completes
            EXPECT_EQ(tail, (std::vector<std::string>{
                                "progress: 100", "status: 处理完成", "progress_text: 已完成",
                                "log: 处理结果: 成功 3 个, 失败 0 个", "finished"}));
        }
    }
}

// Both sources would give "page_enhanced.png"; the second has to be numbered, or it would replace
// the first result within the same run.
TEST(ProcessImages, SameFileNameFromTwoFoldersKeepsBothResults) {
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    FakeRequest fake;
    run::process_images(inputs_of({"a/page.png", "b/page.png"}), queue, stop, fake.function());
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].second, fs::path("out") / "page_enhanced.png");
    EXPECT_EQ(fake.calls[1].second, fs::path("out") / "page_enhanced (2).png");
}

// The real request: a source removed after it was chosen, and an output folder that cannot
// be created, each fail with their three lines while good sources succeed.
TEST(ProcessImages, RealRequestReportsFailuresInTheirThreeLines) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "好.png", test_support::make_text_page(24, 16, 3));
    // Named but not written, which stands for a file deleted between choosing and running.
    const fs::path gone = dir / "gone.png";
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    run::RunInputs inputs{{dir / "好.png", gone}, dir / "结果", pil_bw, {}};
    run::process_images(inputs, queue, stop);
    const std::vector<std::string> lines = message_lines(queue);
    const std::string result =
        engine::path_to_utf8(dir / "结果" / engine::utf8_to_path("好_enhanced.png"));
    EXPECT_EQ(lines[3], "log: ✓ 处理完成: " + result);
    EXPECT_EQ(lines[6], "log: 正在处理: gone.png");
    EXPECT_EQ(lines[7], "log: 处理错误: 文件不存在: " + engine::path_to_utf8(gone));
    EXPECT_EQ(lines[8], "log: ✗ 处理失败: " + engine::path_to_utf8(gone));
    // The summary is second to last, because "finished" closes each run.
    EXPECT_EQ(lines[lines.size() - 2], "log: 处理结果: 成功 1 个, 失败 1 个");
    EXPECT_TRUE(fs::is_regular_file(dir / "结果" / engine::utf8_to_path("好_enhanced.png")));

    // A plain file sits where a folder would be needed, so "blocker/out" cannot be created even by
    // root.
    std::ofstream(dir / "blocker") << "file";
    // The source itself is good and given twice, so both failures come from the output folder, and
    // the first does not end the run.
    run::RunInputs blocked{{dir / "好.png", dir / "好.png"},
                           dir / "blocker" / "out",
                           {engine::Method::opencv, engine::ColorMode::bw, 1, 1},
                           {}};
    // The queue can be used again because `message_lines` emptied it; a line left from the first
    // run would raise the count of errors below.
    run::process_images(blocked, queue, stop);
    const std::vector<std::string> blocked_lines = message_lines(queue);
    int error_lines = 0;
    // `rfind` with position 0 tests for a prefix, and the bool adds 0 or 1.
    for (const auto& l : blocked_lines)
        error_lines += l.rfind("log: 处理错误: ", 0) == 0;
    EXPECT_EQ(error_lines, 2);
    EXPECT_EQ(blocked_lines[blocked_lines.size() - 2], "log: 处理结果: 成功 0 个, 失败 2 个");
    EXPECT_EQ(blocked_lines.back(), "finished");
}

// With the next source read ahead, a run over good, damaged, missing and duplicate sources
// posts exactly the lines of one request after another, and each result has the pixels
// of the same request made alone.
TEST(ProcessImages, ReadAheadChangesNoLineAndNoPixel) {
    test_support::ScratchDir dir;
    std::vector<fs::path> sources;
    for (const char* name : {"p0.png", "p1.jpg", "p2.png", "p3.jpg"}) {
        // The digit in the name gives each page its own width, 60, 67, 74 and 81, so a picture
        // handed to the wrong source would show in the results.
        const int k = name[1] - '0';
        const fs::path p = dir / name;
        test_support::write_image(
            p, test_support::make_text_page(60 + 7 * k, 40, 3, static_cast<unsigned>(10 + k)));
        sources.push_back(p);
    }
    std::vector<std::uint8_t> cut = engine::read_file(sources[1]);
    // Half the file keeps a valid start, so the fault shows up during decoding and not when the
    // format is recognised.
    cut.resize(cut.size() / 2);
    engine::write_file_atomically(dir / "cut.jpg", cut);
    // Each bad source is followed by a good one, which would show a failed read-ahead spilling
    // into its successor. `sources[2]` comes twice in a row, so the source read ahead has the same
    // path as the one under way.
    const std::vector<fs::path> run_list = {sources[0],       dir / "cut.jpg", sources[1],
                                            dir / "gone.png", sources[2],      sources[2],
                                            sources[3]};
    const engine::RunSettings settings{engine::Method::pil, engine::ColorMode::color, 2.0, 3.0};
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    run::process_images({run_list, dir / "out", settings, {}}, queue, stop);
    const std::vector<std::string> lines = message_lines(queue);

    // The same sources one request at a time, each in a run of its own, posting to one
    // queue: the same lines in the same order, only the folder differs.
    run::RunQueue single;
    // A run of one source has no next source to read ahead, which makes these runs the plain
    // sequence to compare with.
    for (const fs::path& source : run_list) {
        run::process_images({{source}, dir / "alone", settings, {}}, single, stop);
    }
    const std::string alone = engine::path_to_utf8(dir / "alone");
    const std::string out = engine::path_to_utf8(dir / "out");
    // Keeps the lines about single sources. Progress, counters and summaries are dropped because
    // one run of seven and seven runs of one count differently, and the folder of the single runs
    // is replaced by that of the joint run.
    auto source_lines = [&](const std::vector<std::string>& all) {
        std::vector<std::string> kept;
        for (std::string l : all) {
            if (l.rfind("log: ", 0) != 0 || l.find("处理结果") != std::string::npos)
                continue;
            if (const auto at = l.find(alone); at != std::string::npos)
                l = l.substr(0, at) + out + l.substr(at + alone.size());
            kept.push_back(l);
        }
        return kept;
    };
    std::vector<std::string> expected = source_lines(message_lines(single));
    // the duplicate gets the numbered name within one run
    const std::string dup = engine::path_to_utf8(dir / "out" / "p2_enhanced.png");
    // `seen` advances only on a matching line: the first match sees 0 and stays, the second sees 1
    // and gets the numbered name. The single runs could not number it, as each starts with all
    // names free.
    for (std::size_t k = 0, seen = 0; k < expected.size(); ++k) {
        if (expected[k] == "log: ✓ 处理完成: " + dup && seen++ == 1)
            expected[k] =
                "log: ✓ 处理完成: " + engine::path_to_utf8(dir / "out" / "p2_enhanced (2).png");
    }
    const std::vector<std::string> got = source_lines(lines);
    EXPECT_EQ(got, expected);
    // Makes the indices below valid. The first source leaves two lines, so the damaged one starts
    // at index 2 and its error is at 3.
    ASSERT_GT(got.size(), 4u);
    EXPECT_EQ(got[2], "log: 正在处理: cut.jpg");
    // A shortened JPEG has to count as a failure; the decoder's complaint about its early end must
    // not pass as a mere warning with a partly filled picture.
    EXPECT_NE(got[3].find("处理错误: 无法识别的图片内容: Premature end of JPEG file"),
              std::string::npos)
        << got[3];
    // Of seven entries the cut and the missing one fail, and the duplicate counts as a success of
    // its own.
    EXPECT_EQ(lines[lines.size() - 2], "log: 处理结果: 成功 5 个, 失败 2 个");
    // Whole files are compared, which is stricter than pixels. `sources[2]` is left out here
    // because its second result bears another name and is checked below.
    for (const fs::path& source : {sources[0], sources[1], sources[3]}) {
        const std::string name = source.stem().string() + "_enhanced" + source.extension().string();
        EXPECT_EQ(engine::read_file(dir / "out" / name), engine::read_file(dir / "alone" / name))
            << name;
    }
    // Both single runs of this source wrote to the same name, so one file there stands for both.
    EXPECT_EQ(engine::read_file(dir / "out" / "p2_enhanced (2).png"),
              engine::read_file(dir / "alone" / "p2_enhanced.png"));
}

// While source 1 is under way, the run's own read-ahead holds source 2, decoded; a process
// held to one thread reads its sources in turn.
TEST(ProcessImages, TheRunReadsTheNextSourceAheadWithinItsThreadLimit) {
    test_support::ScratchDir dir;
    const cv::Mat second = test_support::make_text_page(40, 30, 3, 2);
    test_support::write_image(dir / "a.png", test_support::make_text_page(40, 30, 3, 1));
    test_support::write_image(dir / "b.png", second);
    // One expected entry for each call of the request: with two threads the next source is held
    // during the first call, with one thread it is not.
    for (const auto& [threads, expected] : {std::pair{2, std::vector<bool>{true, false}},
                                            std::pair{1, std::vector<bool>{false, false}}}) {
        SCOPED_TRACE(threads);
        // Lasts for one pass of the loop, so the second pass sets its own limit.
        const engine::ScopedThreadLimit limit(threads);
        std::vector<bool> held_next;
        const run::EnhanceFunction look_ahead = [&](run::RunQueue&, const fs::path& image,
                                                    const fs::path&, const engine::RunSettings& s,
                                                    engine::SourceReadAhead* read_ahead) {
            // The pointer may be null when nothing is read ahead, and that counts as holding no
            // picture.
            const auto next = read_ahead != nullptr ? read_ahead->take(dir / "b.png", s)
                                                    : std::optional<cv::Mat>{};
            // The test of the name makes the second call's entry false whatever `take` gives, so
            // that entry just records that the call took place. PNG is lossless, so the held
            // picture must match the drawn one exactly.
            held_next.push_back(next && image.filename() == "a.png" &&
                                test_support::count_differences(*next, second) == 0);
            return true;
        };
        run::RunQueue queue;
        std::atomic<bool> stop{false};
        run::process_images({{dir / "a.png", dir / "b.png"}, dir / "out", pil_bw, {}}, queue, stop,
                            look_ahead);
        EXPECT_EQ(held_next, expected);
    }
}

// A stop during source 1: source 2 may have been read ahead, but none of its lines is
// posted and nothing of it is written.
TEST(ProcessImages, StopDropsTheReadAheadSource) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "a.png", test_support::make_text_page(40, 30, 3, 1));
    test_support::write_image(dir / "b.png", test_support::make_text_page(40, 30, 3, 2));
    std::atomic<bool> stop{false};
    // Wraps the real request so that a result is truly written. The flag is set after that, which
    // still falls within source 1 from the run's point of view.
    const run::EnhanceFunction stop_after_first =
        [&](run::RunQueue& q, const fs::path& image, const fs::path& output,
            const engine::RunSettings& s, engine::SourceReadAhead*) {
            const bool ok = run::enhance_text_clarity(q, image, output, s);
            stop = true;
            return ok;
        };
    run::RunQueue queue;
    run::process_images({{dir / "a.png", dir / "b.png"}, dir / "out", pil_bw, {}}, queue, stop,
                        stop_after_first);
    const std::vector<std::string> lines = message_lines(queue);
    // Neither a line opening the second source nor one reporting its failure may appear.
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("b.png"), std::string::npos) << l;
    EXPECT_EQ(lines[lines.size() - 2], "log: 处理结果: 成功 1 个, 失败 0 个");
    // The whole folder is listed, so a leftover temporary file would fail the test as well as a
    // result of the second source.
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        written.push_back(e.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"a_enhanced.png"});
}

// Output folder = source folder, with the user's own a_enhanced.png beside a.png: the
// user's file survives, the result of a.png goes to the next free name with a log line.
TEST(ProcessImages, SourceNamedLikeAResultIsNeverReplaced) {
    test_support::ScratchDir dir;
    const auto own_bytes = write_source_and(dir, "a_enhanced.png");
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    // The file that must survive is also a source, and that is what protects it: an existing file
    // that is no source would be replaced by the result.
    const run::RunInputs inputs{{dir / "a.png", dir / "a_enhanced.png"}, dir.path(), pil_bw, {}};
    run::process_images(inputs, queue, stop);
    const std::vector<std::string> lines = message_lines(queue);
    const fs::path renamed = dir / "a_enhanced (2).png";
    EXPECT_EQ(engine::read_file(dir / "a_enhanced.png"), own_bytes);
    EXPECT_TRUE(fs::is_regular_file(renamed));
    // The user's file gets a result too, named by the usual rule from its own name.
    EXPECT_TRUE(fs::is_regular_file(dir / "a_enhanced_enhanced.png"));
    // The notice stands between the line opening the source and its result line, which moves the
    // result from index 3 to 4.
    EXPECT_EQ(lines[3], "log: 结果名与源文件相同，改存为: " + engine::path_to_utf8(renamed));
    EXPECT_EQ(lines[4], "log: ✓ 处理完成: " + engine::path_to_utf8(renamed));
    EXPECT_EQ(lines[lines.size() - 2], "log: 处理结果: 成功 2 个, 失败 0 个");
}

#ifndef _WIN32
// A source whose name is no valid text is processed under its real name; the log shows
// the name with U+FFFD in place of the stray byte.
TEST(ProcessImages, NameThatIsNoValidTextIsProcessedAndLoggedLossily) {
    test_support::ScratchDir dir;
    // The byte 0xFF does not occur in valid UTF-8, so this name cannot be turned into text without
    // loss.
    const fs::path source = dir.path() / "p\xFF.png";
    test_support::write_image(source, test_support::make_text_page(24, 16, 3));
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    run::process_images({{source}, dir / "out", pil_bw, {}}, queue, stop);
    const std::vector<std::string> lines = message_lines(queue);
    // The file on disk keeps the stray byte; just the log text below replaces it, by the three
    // bytes of U+FFFD.
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "p\xFF_enhanced.png"));
    EXPECT_EQ(lines[2], "log: 正在处理: p\xEF\xBF\xBD.png");
    EXPECT_EQ(lines[lines.size() - 2], "log: 处理结果: 成功 1 个, 失败 0 个");

    // A file system error quotes the path's bytes: the log shows them lossily too.
    const fs::path blocker = dir.path() / "b\xFF";
    // As a plain file it blocks the output folder below it, and its own stray byte gets into the
    // path that the error names.
    std::ofstream(blocker) << "a file where a folder should be";
    run::process_images({{source}, blocker / "out", pil_bw, {}}, queue, stop);
    const std::vector<std::string> failed = message_lines(queue);
    EXPECT_EQ(failed[failed.size() - 2], "log: 处理结果: 成功 0 个, 失败 1 个");
    // Looks through all lines, since both the source's path and the blocked folder's path contain
    // the byte.
    for (const std::string& line : failed) {
        EXPECT_EQ(line.find('\xFF'), std::string::npos) << line;
    }
}

// The window opens a result from the paths the line carries: they are the run's own, byte
// for byte, where the text beside them is lossy. No other message carries paths.
TEST(ProcessImages, ResultLineCarriesTheExactPathsOfANameThatIsNoValidText) {
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    FakeRequest fake;
    // The second source fails so that its lines are among those that must carry no paths.
    fake.failing = {"b.png"};
    const fs::path odd = fs::path("in") / "p\xFF.png";
    run::process_images(inputs_of({odd, fs::path("in") / "b.png"}), queue, stop, fake.function());
    std::vector<run::ResultPaths> carried;
    // Takes the messages themselves, because the plain lines used elsewhere would lose the paths.
    for (const RunMessage& message : test_support::take_all(queue)) {
        if (const run::ResultPaths* paths = message.result_paths()) {
            EXPECT_EQ(message.kind(), run::MessageKind::log);
            // The text is the lossy form of the very path the message carries, so the two cannot
            // name different files.
            EXPECT_EQ(message.text(), "✓ 处理完成: " + engine::path_to_utf8(paths->result));
            carried.push_back(*paths);
        }
    }
    // Two sources ran, but just the successful one may carry paths.
    ASSERT_EQ(carried.size(), 1u);
    // Native strings are compared byte for byte; path equality goes by components and would accept
    // a doubled separator.
    EXPECT_EQ(carried[0].source.native(), odd.native());
    EXPECT_EQ(carried[0].result.native(), (fs::path("out") / "p\xFF_enhanced.png").native());
}
#endif

// The request reports its own failure, while the success line belongs to the run. A success line
// posted here would therefore appear twice in a full run.
TEST(EnhanceRequest, PostsExactlyOneErrorMessageOnFailureAndNoneOnSuccess) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "a.png", test_support::make_text_page(24, 16, 1));
    run::RunQueue queue;
    // The folder "o" does not exist yet, so the request has to create it.
    EXPECT_TRUE(run::enhance_text_clarity(queue, dir / "a.png", dir / "o" / "a_enhanced.png", {}));
    // Also empties the queue, so the single line counted below can come from the second request
    // alone.
    EXPECT_TRUE(test_support::take_all(queue).empty());

    // The name says PNG but the content is text, so the failure comes from decoding and not from a
    // missing file.
    std::ofstream(dir / "notes.png") << "plain text";
    EXPECT_FALSE(run::enhance_text_clarity(queue, dir / "notes.png", dir / "o" / "n.png", {}));
    const std::vector<std::string> lines = message_lines(queue);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("log: 处理错误: ", 0), 0u);
}

// A planned result path (the command's mirrored tree) that names one of the run's sources:
// the source stays as it was and the run counts a failure instead.
TEST(ProcessImages, PlannedResultPathOnASourceFailsAndKeepsTheSource) {
    test_support::ScratchDir dir;
    const auto b_bytes = write_source_and(dir, "b.png");
    run::RunQueue queue;
    std::atomic<bool> stop{false};
    // Planned paths match the sources by position: a.png is to go onto b.png, which is itself a
    // source, and b.png to a harmless place. A planned path is not renumbered when it clashes,
    // unlike a name the run chooses itself.
    const run::RunInputs inputs{{dir / "a.png", dir / "b.png"},
                                dir.path(),
                                pil_bw,
                                {dir / "b.png", dir / "out" / "b_enhanced.png"}};
    run::process_images(inputs, queue, stop);
    const std::vector<std::string> lines = message_lines(queue);
    // Compared after the whole run, so it also covers the time when b.png was being read as a
    // source.
    EXPECT_EQ(engine::read_file(dir / "b.png"), b_bytes);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "b_enhanced.png"));
    // The refusal takes the usual form of a failed request, its own error line and then the run's
    // line, and b.png is still processed afterwards.
    EXPECT_EQ(lines[3], "log: 处理错误: 结果会覆盖源文件: " + engine::path_to_utf8(dir / "b.png"));
    EXPECT_EQ(lines[4], "log: ✗ 处理失败: " + engine::path_to_utf8(dir / "a.png"));
    EXPECT_EQ(lines[lines.size() - 2], "log: 处理结果: 成功 1 个, 失败 1 个");
}

}  // namespace
