#include "cli/cli_options.h"

#include "engine/paths.h"
#include "run/factor_text.h"
#include "run/ocr_languages.h"
#include "run/presets.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace cli {

namespace {

struct FactorOption {
    const char* label;
    double min;
    double max;
};

constexpr FactorOption contrast_option{"对比度", run::contrast_min, run::contrast_max};
constexpr FactorOption sharpness_option{"锐度", run::sharpness_min, run::sharpness_max};

std::optional<UsageError> read_factor(const std::string& option, const std::string& text,
                                      const FactorOption& factor, double& target) {
    const std::optional<double> value = run::parse_factor(text);
    // The grammar reads "inf" and overflowing numbers as infinities; no run can use one.
    if (!value || !std::isfinite(*value)) {
        return UsageError{option + ": " + factor.label + "不是数字: \"" + text + "\""};
    }
    if (*value < factor.min || *value > factor.max) {
        return UsageError{option + ": " + factor.label + "超出范围 " +
                          run::one_decimal(factor.min) + " 到 " + run::one_decimal(factor.max) +
                          ": " + text};
    }
    target = *value;
    return std::nullopt;
}

// "默认, 纯文字, ...": the preset table's names in its order.
std::string preset_names() {
    std::string names;
    for (const run::ScenePreset& preset : run::preset_values) {
        names += names.empty() ? "" : ", ";
        names += preset.name;
    }
    return names;
}

bool is_one_of(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed) {
        if (value == a)
            return true;
    }
    return false;
}

// Splits "--name=value" into its two halves; other arguments come back unchanged.
std::pair<std::string, std::optional<std::string>> split_inline_value(const std::string& arg) {
    if (arg.rfind("--", 0) == 0) {
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            return {arg.substr(0, eq), arg.substr(eq + 1)};
        }
    }
    return {arg, std::nullopt};
}

// The batch-farm switches that take no value; true when `name` was one.
bool read_switch(const std::string& name, CliOptions& options) {
    if (name == "-0" || name == "--null") {
        options.nul_separated = true;
    } else if (name == "--keep-tree") {
        options.keep_tree = true;
    } else if (name == "--skip-existing") {
        options.skip_existing = true;
    } else if (name == "--json") {
        options.json = true;
    } else {
        return false;
    }
    return true;
}

// The batch-farm options with a value. Empty when `name` is none of them; an error with an
// empty message when it was one and its value is good.
std::optional<UsageError> read_farm_value(const std::string& name, const std::string& value,
                                          CliOptions& options) {
    if (name == "--files-from") {
        if (value.empty())
            return UsageError{name + ": 文件列表名不能为空"};
        options.files_from = value;
    } else if (name == "--tree-root") {
        if (value.empty())
            return UsageError{name + ": 目录不能为空"};
        options.tree_root = engine::utf8_to_path(value);
    } else if (name == "--shard") {
        options.shard_auto = value == "auto";
        options.shard = parse_shard(value);
        if (!options.shard_auto && !options.shard) {
            return UsageError{name + ": 应为 K/N（1 ≤ K ≤ N）或 auto: \"" + value + "\""};
        }
    } else if (name == "--shards" || name == "--threads") {
        const std::optional<int> count = parse_positive_count(value);
        if (!count)
            return UsageError{name + ": 应为正整数: \"" + value + "\""};
        if (name == "--shards")
            options.shards = *count;
        else
            options.threads = *count;
    } else {
        return std::nullopt;
    }
    return UsageError{};
}

// The OCR output options. Empty when `name` is none of them; an error with an empty message
// when it was one and its value is good.
std::optional<UsageError> read_ocr_value(const std::string& name, const std::string& value,
                                         CliOptions& options) {
    if (name == "--to") {
        const std::optional<run::OutputKind> kind = run::parse_output_kind(value);
        if (!kind)
            return UsageError{name + ": 未知的输出格式: \"" + value +
                              "\" (可选 same, pdf, pdf-merged, txt)"};
        options.ocr.kind = *kind;
    } else if (name == "--merged-name") {
        if (value.empty())
            return UsageError{name + ": 文件名不能为空"};
        options.ocr.merged_name = engine::utf8_to_path(value);
    } else if (name == "--ocr-lang") {
        if (!run::is_acceptable_language_list(value, run::tessdata_folder()))
            return UsageError{name + ": 未知的文字识别语言: \"" + value + "\" (例如 chi_sim+eng)"};
        options.ocr.languages = value;
    } else {
        return std::nullopt;
    }
    return UsageError{};
}

// Options that only mean something together with another.
std::optional<UsageError> check_farm_combinations(const CliOptions& options) {
    if (options.nul_separated && !options.files_from)
        return UsageError{"-0: 只能与 --files-from 一起使用"};
    if (options.tree_root && !options.keep_tree)
        return UsageError{"--tree-root: 只能与 --keep-tree 一起使用"};
    if (options.shards && !options.shard_auto)
        return UsageError{"--shards: 只能与 --shard auto 一起使用"};
    if (!options.ocr.merged_name.empty() && options.ocr.kind != run::OutputKind::pdf_merged)
        return UsageError{"--merged-name: 只能与 --to pdf-merged 一起使用"};
    if (options.ocr.kind != run::OutputKind::same && (options.json || options.skip_existing))
        return UsageError{std::string(options.json ? "--json" : "--skip-existing") +
                          ": 只能与 --to same 一起使用"};
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_memory_size(const std::string& text) {
    constexpr int kilo_shift = 10, mega_shift = 20, giga_shift = 30;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    if (res.ec != std::errc() || res.ptr == text.data()) {
        return std::nullopt;
    }
    std::string unit = engine::ascii_lower(std::string(res.ptr, end));
    if (unit.size() == 2 && unit[1] == 'b') {
        unit.pop_back();
    }
    const int shift = unit.empty() || unit == "m" ? mega_shift
                      : unit == "g"               ? giga_shift
                      : unit == "k"               ? kilo_shift
                                                  : -1;
    if (shift < 0 || value > (UINT64_MAX >> shift)) {
        return std::nullopt;
    }
    const std::uint64_t bytes = value << shift;
    if (bytes < (std::uint64_t{1} << mega_shift)) {
        return std::nullopt;
    }
    return bytes;
}

ParseResult parse_arguments(const std::vector<std::string>& args) {
    CliOptions options;
    std::optional<std::string> contrast_text, sharpness_text, contrast_opt, sharpness_opt;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (options_ended || args[i] == "-" || args[i].empty() || args[i][0] != '-') {
            options.sources.push_back(engine::utf8_to_path(args[i]));
            continue;
        }
        auto [name, inline_value] = split_inline_value(args[i]);
        if (name == "--") {
            options_ended = true;
            continue;
        }
        if (name == "-h" || name == "--help") {
            options.show_help = true;
            continue;
        }
        if (name == "--version") {
            options.show_version = true;
            continue;
        }
        if (read_switch(name, options)) {
            continue;
        }
        const bool takes_value =
            is_one_of(name, {"-o", "--output", "-m", "--method", "-s", "--style", "-p", "--preset",
                             "-c", "--contrast", "-k", "--sharpness", "--max-memory",
                             "--files-from", "--tree-root", "--shard", "--shards", "--threads"}) ||
            is_one_of(name, {"--to", "--merged-name", "--ocr-lang"});
        if (!takes_value) {
            return UsageError{"未知选项: " + args[i]};
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return UsageError{name + ": 缺少参数值"};
        }
        if (name == "-o" || name == "--output") {
            if (value.empty())
                return UsageError{name + ": 输出目录不能为空"};
            options.output_dir = engine::utf8_to_path(value);
        } else if (name == "-m" || name == "--method") {
            const std::optional<engine::Method> method = engine::parse_method(value);
            if (!method) {
                return UsageError{name + ": 未知的处理方式: \"" + value +
                                  "\" (可选 auto, opencv, pil, document)"};
            }
            options.settings.method = *method;
        } else if (name == "-s" || name == "--style") {
            const std::optional<engine::ColorMode> mode = engine::parse_color_mode(value);
            if (!mode) {
                return UsageError{name + ": 未知的输出风格: \"" + value + "\" (可选 color, bw)"};
            }
            options.settings.color_mode = *mode;
        } else if (name == "-p" || name == "--preset") {
            if (run::find_preset(value) == nullptr) {
                return UsageError{name + ": 未知的场景: \"" + value + "\" (可选 " + preset_names() +
                                  ")"};
            }
            options.preset = value;
        } else if (name == "--max-memory") {
            options.max_memory = parse_memory_size(value);
            if (!options.max_memory) {
                return UsageError{name + ": 不是有效的内存大小: \"" + value +
                                  "\" (例如 4096、512M、8G)"};
            }
        } else if (auto farm_error = read_farm_value(name, value, options)) {
            if (!farm_error->message.empty())
                return *farm_error;
        } else if (auto ocr_error = read_ocr_value(name, value, options)) {
            if (!ocr_error->message.empty())
                return *ocr_error;
        } else if (name == "-c" || name == "--contrast") {
            contrast_text = value;
            contrast_opt = name;
        } else {
            sharpness_text = value;
            sharpness_opt = name;
        }
    }
    if (options.show_help || options.show_version) {
        return options;
    }
    const run::ScenePreset* preset = run::find_preset(options.preset);
    options.settings.contrast = preset->contrast;
    options.settings.sharpness = preset->sharpness;
    if (contrast_text) {
        if (auto err = read_factor(*contrast_opt, *contrast_text, contrast_option,
                                   options.settings.contrast)) {
            return *err;
        }
    }
    if (sharpness_text) {
        if (auto err = read_factor(*sharpness_opt, *sharpness_text, sharpness_option,
                                   options.settings.sharpness)) {
            return *err;
        }
    }
    if (options.sources.empty() && !options.files_from) {
        return UsageError{"缺少输入: 请给出至少一个图片文件或文件夹"};
    }
    if (auto err = check_farm_combinations(options)) {
        return *err;
    }
    return options;
}

std::string help_text() {
    return R"(用法: text-clarity-cli [选项] [源...]

让图片中的文字更清晰。每个源是一个图片文件，或一个文件夹（连同所有子文件夹，
取 .jpg .jpeg .png .bmp .tiff .webp 文件）。结果写为 "{原名}_enhanced{扩展名}"。

选项:
  -o, --output 目录      输出目录；默认为第一个源所在目录（或第一个文件夹）下的 enhanced
  -m, --method 方式      auto | opencv | pil | document（默认 pil）
  -s, --style 风格       color | bw（默认 bw）
  -p, --preset 场景      默认 | 纯文字 | 文字图片混合 | 照片 | 低质量扫描件（默认 纯文字）
  -c, --contrast 数值    对比度 0.5 到 3.0，覆盖场景的值（仅 pil）
  -k, --sharpness 数值   锐度 0.5 到 5.0，覆盖场景的值（仅 pil）
      --max-memory 大小  一张图片可用的内存（MB，或带单位 K/M/G）；默认为可用内存与
                         8G 中较小者。解码前按图片尺寸估算，超出则该图片失败
      --files-from 文件  从文件读取源路径，每行一个（- 为标准输入），与命令行上的源合并
  -0, --null             --files-from 的列表以 NUL 分隔（配合 find -print0）
      --keep-tree        结果按源的相对路径放入输出目录的对应子目录：相对于找到它的文件夹，
                         命令行上的文件则相对于它们的共同上级目录
      --tree-root 目录   与 --keep-tree 一起：所有源都相对于这个目录（多个进程分批处理时用）
      --skip-existing    结果已存在、可完整解码且比源新时跳过该源（记为成功）
      --shard K/N        只处理排序后源列表的第 K 份（共 N 份，每 N 个取第 K 个）
      --shard auto       K 与 N 取自 SLURM_ARRAY_TASK_ID / SLURM_ARRAY_TASK_COUNT
                         或 JOB_COMPLETION_INDEX（此时须给 --shards N）
      --shards N         --shard auto 的分片数
      --json             每个源在标准输出写一行 JSON（source, result, ok, skipped, error, ms），
                         日志改写到标准错误
      --threads N        本进程最多使用的线程数（默认全部核心）
      --to 格式          same（默认，与原图相同）| pdf（每张一个可搜索 PDF，
                         "{原名}_enhanced.pdf"）| pdf-merged（整批合并为一个可搜索 PDF，
                         "enhanced_{第一个源的原名}.pdf"，不另存图片）| txt（识别出的文字，
                         "{原名}_enhanced.txt"）；pdf 与 txt 同时照常保存图片
      --merged-name 文件 与 --to pdf-merged 一起：合并 PDF 的文件名（相对于输出目录）
      --ocr-lang 语言    文字识别语言，Tesseract 的写法（默认 chi_sim+eng）
  -h, --help             显示本帮助
      --version          显示版本

日志逐行写到标准输出；标准错误是终端时，在那里显示进度。
第一次 Ctrl-C 相当于"停止"：当前文件处理完后结束本次处理（退出状态 130）。
第二次 Ctrl-C 或 SIGTERM 立即中止当前文件，不留下临时文件或不完整的结果。
文件夹搜索从不进入输出目录本身。

退出状态: 0 全部成功（含跳过的）；1 有文件失败、已停止或未找到图片；2 参数错误；
130 被 Ctrl-C 中断（第二次 Ctrl-C 或 SIGTERM 时以该信号结束）。
)";
}

}  // namespace cli
