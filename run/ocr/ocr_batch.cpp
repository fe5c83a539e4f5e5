/*
 * Spreads the sources of a run over several threads, each with its own Tesseract, and brings the
 * pages back into run order. The calling thread checks the language data, opens the merged PDF if
 * one is wanted, then works beside its helpers. A worker claims an index, enhances and reads that
 * source, and keeps the outcome in a Page until its turn. While workers run, counts and merged PDF
 * change in turns only, so they need no lock.
 */
#include "run/ocr_batch.h"

#include "engine/enhance.h"
#include "engine/file_io.h"
#include "engine/paths.h"
#include "engine/platform.h"
#include "engine/thread_limit.h"
#include "run/ocr_languages.h"
#include "run/ocr_reader.h"
#include "run/output_name.h"
#include "run_lines.h"
#include "run_order.h"
#include "searchable_pdf.h"
#include "source_resolution.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace run {

namespace fs = std::filesystem;

namespace {

constexpr double whole_run_percent = 100.0;

// Where one source's image result goes, fixed before the workers start.
struct PlannedImage {
    fs::path path;                    // empty: the merged run keeps no images
    std::optional<std::string> note;  // "结果名与源文件相同，改存为: ..."
    bool replaces_source = false;     // a planned path that is one of the sources
};

// A page between its reading and its turn.
struct Page {
    enum class State { failed, read, stopped };
    State state = State::failed;
    std::vector<RunMessage> lines;  // posted at its turn
};

// Names are handed out on one thread in list order, because OutputNamer's answer depends on the
// names before: a/scan.png gets scan_enhanced.png and b/scan.png gets scan_enhanced (2).png,
// whichever page is finished first.
std::vector<PlannedImage> plan_images(const RunInputs& inputs) {
    std::vector<PlannedImage> planned(inputs.input_files.size());
    if (!writes_image_results(inputs.ocr)) {
        return planned;
    }
    OutputNamer namer(inputs.output_dir, inputs.input_files);
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (!inputs.output_paths.empty()) {
            // Matched by index, so output_paths must be as long as input_files when it is not
            // empty. A path that hits a source is not renamed: make_page fails it before writing.
            planned[i].path = inputs.output_paths[i];
            planned[i].replaces_source = namer.is_source(planned[i].path);
            continue;
        }
        planned[i].path = namer.next(inputs.input_files[i]);
        // Speaks of the last name handed out, so it is asked before the next call of next().
        if (namer.avoided_source()) {
            planned[i].note =
                "结果名与源文件相同，改存为: " + engine::path_to_utf8(planned[i].path);
        }
    }
    return planned;
}

std::string describe_failure(std::exception_ptr error) {
    try {
        // Must not be null, which holds for callers inside a catch block. bad_alloc is a
        // std::exception, so its handler has to stand first.
        std::rethrow_exception(std::move(error));
    } catch (const std::bad_alloc&) {
        return "内存不足，无法处理这张图片";
    } catch (const std::exception& e) {
        return engine::lossy_utf8(e.what());
    } catch (...) {
        return "未知错误";
    }
}

// Serves one run() only, as next_index_ and the counts are not reset. The referenced arguments
// must outlive it.
class OcrBatch {
  public:
    OcrBatch(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
             const OcrRunHooks& hooks)
        : inputs_(inputs),
          queue_(queue),
          stop_event_(stop_event),
          hooks_(hooks),
          tessdata_(tessdata_folder()),
          planned_(plan_images(inputs)) {}

    void run();

  private:
    std::unique_ptr<OcrReader> start();
    void work(OcrReader& reader);
    void work_with_own_reader();
    Page read_page(std::size_t index, OcrReader& reader);
    void make_page(std::size_t index, OcrReader& reader, Page& page);
    void write_outputs(std::size_t index, OcrReader& reader, Page& page);
    void deliver(std::size_t index, OcrReader& reader, Page& page);
    void finish_merged();
    void end_run(int succeeded, int failed);
    bool stop_requested() const {
        return stop_event_.load() || engine::is_cancelled(hooks_.cancel);
    }
    // Touches only the page, so it needs no turn; deliver does the counting. Lines already
    // gathered stay, so a written image and a failed reading both show.
    void fail(Page& page, std::size_t index, const std::string& error) const {
        page.state = Page::State::failed;
        page.lines.push_back(RunMessage::log("处理错误: " + error));
        page.lines.push_back(
            RunMessage::log("✗ 处理失败: " + engine::path_to_utf8(inputs_.input_files[index])));
    }

    const RunInputs& inputs_;
    RunQueue& queue_;
    const std::atomic<bool>& stop_event_;
    const OcrRunHooks hooks_;
    const fs::path tessdata_;
    const std::vector<PlannedImage> planned_;
    std::unique_ptr<SearchablePdf> merged_;
    RunOrder order_;
    std::atomic<std::size_t> next_index_{0};
    // Changed in turns only.
    int succeeded_ = 0;
    int failed_ = 0;
    // Pages read or failed, but not stopped ones; fewer than the sources means the run was cut
    // short.
    std::size_t handled_ = 0;
};

// The checks before any source: the language data, then the merged PDF's file. Null with
// the run ended when one fails.
std::unique_ptr<OcrReader> OcrBatch::start() {
    const std::string missing = missing_languages(inputs_.ocr.languages, tessdata_);
    if (!missing.empty()) {
        queue_.put(RunMessage::log("缺少文字识别语言数据: " + missing));
        end_run(0, static_cast<int>(inputs_.input_files.size()));
        return nullptr;
    }
    try {
        auto reader = std::make_unique<OcrReader>(inputs_.ocr.languages, tessdata_);
        if (inputs_.ocr.kind == OutputKind::pdf_merged) {
            const fs::path target =
                merged_output(inputs_.output_dir, inputs_.input_files.front(), inputs_.ocr);
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            merged_ = std::make_unique<SearchablePdf>(target, tessdata_);
        }
        return reader;
    } catch (...) {
        queue_.put(RunMessage::log("处理错误: " + describe_failure(std::current_exception())));
        end_run(0, static_cast<int>(inputs_.input_files.size()));
        return nullptr;
    }
}

void OcrBatch::run() {
    // An empty list must leave here, since start() and finish_merged() take input_files.front().
    if (inputs_.input_files.empty()) {
        end_run(0, 0);
        return;
    }
    const std::unique_ptr<OcrReader> first = start();
    if (!first) {
        return;
    }
    const int workers =
        std::min(engine::usable_threads(), static_cast<int>(inputs_.input_files.size()));
    std::vector<std::thread> helpers;
    for (int w = 1; w < workers; ++w) {
        helpers.emplace_back([this] { work_with_own_reader(); });
    }
    work(*first);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    const bool stopped = stop_requested() || handled_ < inputs_.input_files.size();
    queue_.put(RunMessage::progress(whole_run_percent));
    queue_.put(RunMessage::status(stopped ? "处理已取消" : "处理完成"));
    queue_.put(RunMessage::progress_text(stopped ? "已取消" : "已完成"));
    // Comes before end_run because a PDF that cannot be finished moves its pages from succeeded_
    // to failed_, and the summary prints both.
    finish_merged();
    end_run(succeeded_, failed_);
}

// A worker whose Tesseract cannot start takes no page: the others read them all.
void OcrBatch::work_with_own_reader() {
    std::unique_ptr<OcrReader> reader;
    try {
        reader = std::make_unique<OcrReader>(inputs_.ocr.languages, tessdata_);
    } catch (...) {
        return;
    }
    work(*reader);
}

void OcrBatch::work(OcrReader& reader) {
    engine::keep_openmp_on_this_thread();
    for (;;) {
        // Stop is tested before an index is claimed and not after: a claimed page must take its
        // turn even if failed or stopped, or the workers holding later pages would wait for it
        // forever.
        if (stop_requested()) {
            return;
        }
        const std::size_t index = next_index_.fetch_add(1);
        if (index >= inputs_.input_files.size()) {
            return;
        }
        Page page = read_page(index, reader);
        // The worker waits without starting another page, because the merged PDF takes the page
        // from this reader, whose next read() would replace it.
        order_.wait_for(index);
        deliver(index, reader, page);
        order_.done();
    }
}

// Turns whatever make_page throws into a failed page, so work() has one to deliver. The page is
// handed in by reference so that lines gathered before the throw are kept.
Page OcrBatch::read_page(std::size_t index, OcrReader& reader) {
    Page page;
    page.lines.push_back(RunMessage::log(
        "正在处理: " + engine::path_to_utf8(inputs_.input_files[index].filename())));
    try {
        make_page(index, reader, page);
    } catch (...) {
        fail(page, index, describe_failure(std::current_exception()));
    }
    return page;
}

void OcrBatch::make_page(std::size_t index, OcrReader& reader, Page& page) {
    const PlannedImage& image = planned_[index];
    const fs::path& source = inputs_.input_files[index];
    if (image.note) {
        page.lines.push_back(RunMessage::log(*image.note));
    }
    if (image.replaces_source) {
        fail(page, index, "结果会覆盖源文件: " + engine::path_to_utf8(image.path));
        return;
    }
    cv::Mat result;
    const engine::EnhanceOutcome outcome =
        engine::enhance_image_file(source, image.path, inputs_.settings, hooks_.cancel, result);
    if (!outcome.ok) {
        fail(page, index, outcome.error);
        return;
    }
    if (!image.path.empty()) {
        page.lines.push_back(RunMessage::result_log(
            "✓ 处理完成: " + engine::path_to_utf8(image.path), {source, image.path}));
    }
    if (!reader.read(result, page_resolution(source), [this] { return stop_requested(); })) {
        // The text is cut short, so nothing is written from it. The page counts as neither done
        // nor failed, though its image may already be written.
        page.state = Page::State::stopped;
        page.lines.push_back(
            RunMessage::log("文字识别已中止: " + engine::path_to_utf8(source.filename())));
        return;
    }
    // Has to stand between read() and the PDF output, since it replaces the image shown for the
    // page last read.
    if (engine::is_black_and_white(inputs_.settings)) {
        reader.set_page_image(result, true);
    }
    write_outputs(index, reader, page);
}

// The per-source PDF or text; the merged PDF takes its page at the page's turn.
void OcrBatch::write_outputs(std::size_t index, OcrReader& reader, Page& page) {
    // Set before the writing: if that throws, read_page's handler sets it back to failed. For a
    // merged PDF it means the reader holds the page ready for add_page.
    page.state = Page::State::read;
    if (inputs_.ocr.kind == OutputKind::pdf_merged) {
        return;
    }
    const fs::path image_path = planned_[index].path.empty()
                                    ? inputs_.output_dir / inputs_.input_files[index].filename()
                                    : planned_[index].path;
    const fs::path target = per_source_output(image_path, inputs_.ocr.kind);
    if (inputs_.ocr.kind == OutputKind::text) {
        const std::string text = reader.text();
        engine::write_file_atomically(
            target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            hooks_.cancel);
    } else {
        write_single_page_pdf(target, reader, tessdata_);
    }
    page.lines.push_back(RunMessage::log("✓ 文字识别完成: " + engine::path_to_utf8(target)));
}

// Needs the reader that read this page. Adding to the merged PDF comes first, because a failure
// there changes both the lines posted and the counts.
void OcrBatch::deliver(std::size_t index, OcrReader& reader, Page& page) {
    if (page.state == Page::State::read && merged_) {
        try {
            merged_->add_page(reader);
            // pages() is the place in the PDF, not in the run: if the second of three sources
            // fails, the third is reported as page 2.
            page.lines.push_back(RunMessage::log("✓ 文字识别完成: 第 " +
                                                 std::to_string(merged_->pages()) + " 页 " +
                                                 engine::path_to_utf8(inputs_.input_files[index])));
        } catch (...) {
            fail(page, index, describe_failure(std::current_exception()));
        }
    }
    for (RunMessage& line : page.lines) {
        queue_.put(std::move(line));
    }
    succeeded_ += page.state == Page::State::read ? 1 : 0;
    failed_ += page.state == Page::State::failed ? 1 : 0;
    if (page.state == Page::State::read && hooks_.succeeded != nullptr) {
        ++*hooks_.succeeded;
    }
    if (page.state != Page::State::stopped) {
        ++handled_;
    }
    const std::size_t n = inputs_.input_files.size();
    // With 3 of 8 pages handled this gives 37.5 and "3/8"; a stopped page repeats the last values.
    // n is not zero, as run() turned an empty list away.
    queue_.put(RunMessage::progress(static_cast<double>(handled_) / static_cast<double>(n) *
                                    whole_run_percent));
    queue_.put(RunMessage::progress_text(std::to_string(handled_) + "/" + std::to_string(n)));
}

// A stopped run keeps the pages finished; a run with none writes no PDF at all.
void OcrBatch::finish_merged() {
    if (!merged_) {
        return;
    }
    const fs::path target =
        merged_output(inputs_.output_dir, inputs_.input_files.front(), inputs_.ocr);
    const int pages = merged_->pages();
    try {
        merged_->finish();
    } catch (...) {
        // The pages read are lost with the file: they count as failed.
        queue_.put(RunMessage::log("处理错误: " + describe_failure(std::current_exception())));
        // With five pages added and one source failed, 5 and 1 become 0 and 6. The hook's count
        // was raised page by page and is taken back by the same amount.
        succeeded_ -= pages;
        failed_ += pages;
        if (hooks_.succeeded != nullptr) {
            *hooks_.succeeded -= pages;
        }
        return;
    }
    // Whether the run was cut short is judged by handled_, not by pages: ten sources with one
    // failure give nine pages and still count as a whole run.
    if (pages == 0) {
        queue_.put(RunMessage::log("没有识别完成的页面，未写入 PDF"));
    } else if (handled_ < inputs_.input_files.size()) {
        queue_.put(RunMessage::log("处理已停止，PDF 保留已完成的 " + std::to_string(pages) +
                                   " 页: " + engine::path_to_utf8(target)));
    } else {
        queue_.put(RunMessage::log("✓ 已合并为 PDF（" + std::to_string(pages) +
                                   " 页）: " + engine::path_to_utf8(target)));
    }
}

// The counts are arguments because a run that fails in start() has counted no page, yet reports
// its sources as failed. "finished" goes last, as front ends wait for it.
void OcrBatch::end_run(int succeeded, int failed) {
    queue_.put(RunMessage::log(summary_line(succeeded, failed)));
    queue_.put(RunMessage::finished());
}

}  // namespace

void process_images_with_ocr(const RunInputs& inputs, RunQueue& queue,
                             const std::atomic<bool>& stop_event, const OcrRunHooks& hooks) {
    OcrBatch(inputs, queue, stop_event, hooks).run();
}

}  // namespace run
