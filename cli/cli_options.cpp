/*
 * Turns the command line into a CliOptions or a UsageError, and builds the help text. Parsing and
 * help both walk one table, option_table, so an option is added or changed in a single place.
 * parse_arguments goes through the arguments in order, collects sources, and hands each option to
 * its table entry, which writes into a shared ParseState. What depends on the whole line waits for
 * finish: the preset's factors, the explicit factors over them, and the checks between options.
 * The first error ends parsing and is returned as the result.
 */
#include "cli/cli_options.h"

#include "engine/image_codec.h"
#include "engine/paths.h"
#include "run/factor_text.h"
#include "run/ocr_languages.h"
#include "run/presets.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace cli {

namespace {

// One numeric option's label and inclusive limits. The range check in read_factor and the text
// from factor_help use the same object, so the help cannot disagree with what is accepted.
struct FactorOption {
    const char* label;
    double min;
    double max;
};

constexpr FactorOption contrast_option{"对比度", run::contrast_min, run::contrast_max};
constexpr FactorOption sharpness_option{"锐度", run::sharpness_min, run::sharpness_max};

// Writes `target` only when the text is a finite number within the limits; on an error it keeps
// its former value, which in finish is the preset's factor. `option` is the spelling the user
// typed, so the message names -c or --contrast accordingly.
std::optional<UsageError> read_factor(const std::string& option, const std::string& text,
                                      const FactorOption& factor, double& target) {
    const std::optional<double> value = run::parse_factor(text);
    // The grammar reads "inf" and overflowing numbers as infinities; no run can use one.
    if (!value || !std::isfinite(*value)) {
        return UsageError{option + ": " + factor.label + "不是数字: \"" + text + "\""};
    }
    // Both limits themselves are accepted. A NaN would make both comparisons false and slip
    // through, so the finiteness test has to come first.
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
        // The string is empty only before the first name, so the separator goes between names and
        // not in front of them.
        names += names.empty() ? "" : ", ";
        names += preset.name;
    }
    return names;
}

// "a, b, c" or "a | b | c": `names` joined by `separator`.
template <typename Names>
std::string joined(const Names& names, std::string_view separator) {
    std::string text;
    for (const auto& name : names) {
        text += text.empty() ? "" : separator;
        text += name;
    }
    return text;
}

// Splits "--name=value" into its two halves; other arguments come back unchanged.
std::pair<std::string, std::optional<std::string>> split_inline_value(const std::string& arg) {
    // Only arguments starting with "--" are split, so "-o=dir" stays whole and later fails as an
    // unknown option. The first '=' divides, which lets the value contain more of them:
    // "--output=a=b" gives "--output" and "a=b". "--output=" gives an empty value, which is
    // different from no value.
    if (arg.rfind("--", 0) == 0) {
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            return {arg.substr(0, eq), arg.substr(eq + 1)};
        }
    }
    return {arg, std::nullopt};
}

// An option as written on the line and its value; the factors wait for the preset.
struct GivenText {
    // Kept as typed, short or long, so that an error found only in finish still names the option
    // the user wrote.
    std::string option;
    std::string text;
};

// What parsing has gathered so far.
struct ParseState {
    CliOptions options;
    // Empty until the option appears. When it is given twice, the later text replaces the earlier
    // one, and only the survivor is ever checked.
    std::optional<GivenText> contrast;
    std::optional<GivenText> sharpness;
};

using Outcome = std::optional<UsageError>;  // empty: the value was good

// One command-line option: how it is written, how it is read, how the help shows it.
// A switch has no value name and a `set`; an option with a value has a `read`.
struct OptionEntry {
    std::string_view short_name;  // "" when there is none
    std::string_view long_name;
    std::string value_name;  // as the help shows it; "" for a switch
    // Called only when `read` is null; for an option with a value this is null and must not be
    // called.
    void (*set)(CliOptions&);
    // A null pointer here is what marks a switch for read_option. A returned error ends parsing,
    // so whatever a failed reader left in the state is not used.
    Outcome (*read)(const std::string& name, const std::string& value, ParseState&);
    std::string (*describe)();  // the help's text; a line break starts a continuation line
};

Outcome read_output(const std::string& name, const std::string& value, ParseState& state) {
    // An empty value can arrive through "--output=" or an empty next argument, so it has to be
    // refused here.
    if (value.empty())
        return UsageError{name + ": 输出目录不能为空"};
    state.options.output_dir = engine::utf8_to_path(value);
    return std::nullopt;
}

Outcome read_method(const std::string& name, const std::string& value, ParseState& state) {
    const std::optional<engine::Method> method = engine::parse_method(value);
    if (!method) {
        // The choices in the message come from the engine's own list, so a new method shows up
        // here without an edit.
        return UsageError{name + ": 未知的处理方式: \"" + value + "\" (可选 " +
                          joined(engine::method_names(), ", ") + ")"};
    }
    state.options.settings.method = *method;
    return std::nullopt;
}

Outcome read_style(const std::string& name, const std::string& value, ParseState& state) {
    const std::optional<engine::ColorMode> mode = engine::parse_color_mode(value);
    if (!mode) {
        return UsageError{name + ": 未知的输出风格: \"" + value + "\" (可选 " +
                          joined(engine::color_mode_names(), ", ") + ")"};
    }
    state.options.settings.color_mode = *mode;
    return std::nullopt;
}

Outcome read_page(const std::string& name, const std::string& value, ParseState& state) {
    const std::optional<engine::PageGeometry> page = engine::parse_page_geometry(value);
    if (!page) {
        return UsageError{name + ": 未知的页面处理: \"" + value + "\" (可选 " +
                          joined(engine::page_geometry_names(), ", ") + ")"};
    }
    state.options.settings.page = *page;
    return std::nullopt;
}

Outcome read_preset(const std::string& name, const std::string& value, ParseState& state) {
    // finish looks this name up again and uses the result without a null check, so an unknown name
    // must not get past this point.
    if (run::find_preset(value) == nullptr) {
        return UsageError{name + ": 未知的场景: \"" + value + "\" (可选 " + preset_names() + ")"};
    }
    state.options.preset = value;
    return std::nullopt;
}

Outcome read_max_memory(const std::string& name, const std::string& value, ParseState& state) {
    // The value is in bytes. It stays empty when the option is absent, which run_cli passes on to
    // the engine as 0.
    state.options.max_memory = parse_memory_size(value);
    if (!state.options.max_memory) {
        return UsageError{name + ": 不是有效的内存大小: \"" + value + "\" (例如 4096、512M、8G)"};
    }
    return std::nullopt;
}

Outcome read_files_from(const std::string& name, const std::string& value, ParseState& state) {
    if (value.empty())
        return UsageError{name + ": 文件列表名不能为空"};
    // Stored as text and not as a path, because gather_arguments first compares it with "-" for
    // standard input and converts it only when it names a file.
    state.options.files_from = value;
    return std::nullopt;
}

Outcome read_tree_root(const std::string& name, const std::string& value, ParseState& state) {
    if (value.empty())
        return UsageError{name + ": 目录不能为空"};
    state.options.tree_root = engine::utf8_to_path(value);
    return std::nullopt;
}

Outcome read_shard(const std::string& name, const std::string& value, ParseState& state) {
    // Both fields are written on each call, so a later --shard fully replaces an earlier one:
    // after "--shard auto --shard 2/8", shard_auto is false again. It is an error only when the
    // value is neither "auto" nor a valid K/N.
    state.options.shard_auto = value == "auto";
    state.options.shard = parse_shard(value);
    if (!state.options.shard_auto && !state.options.shard) {
        return UsageError{name + ": 应为 K/N（1 ≤ K ≤ N）或 auto: \"" + value + "\""};
    }
    return std::nullopt;
}

Outcome read_output_kind(const std::string& name, const std::string& value, ParseState& state) {
    const std::optional<run::OutputKind> kind = run::parse_output_kind(value);
    if (!kind) {
        // These names are written out by hand, as they are in the --to row of the help; a new
        // output kind has to be added in both places.
        return UsageError{name + ": 未知的输出格式: \"" + value +
                          "\" (可选 same, pdf, pdf-merged, txt)"};
    }
    state.options.ocr.kind = *kind;
    return std::nullopt;
}

Outcome read_merged_name(const std::string& name, const std::string& value, ParseState& state) {
    if (value.empty())
        return UsageError{name + ": 文件名不能为空"};
    state.options.ocr.merged_name = engine::utf8_to_path(value);
    return std::nullopt;
}

Outcome read_ocr_languages(const std::string& name, const std::string& value, ParseState& state) {
    // The check is made against the tessdata folder while parsing, so a bad list is a usage error
    // before any image is touched.
    if (!run::is_acceptable_language_list(value, run::tessdata_folder())) {
        return UsageError{name + ": 未知的文字识别语言: \"" + value + "\" (例如 chi_sim+eng)"};
    }
    state.options.ocr.languages = value;
    return std::nullopt;
}

// Shared by --shards and --threads, which reach it through small lambdas because its last
// parameter is the number to fill and not the whole state. `target` is left alone on an error.
Outcome read_count(const std::string& name, const std::string& value, int& target) {
    const std::optional<int> count = parse_positive_count(value);
    if (!count)
        return UsageError{name + ": 应为正整数: \"" + value + "\""};
    target = *count;
    return std::nullopt;
}

std::string default_note(std::string_view name) {
    return "（默认 " + std::string(name) + "）";
}

std::string factor_help(const FactorOption& factor) {
    return std::string(factor.label) + " " + run::one_decimal(factor.min) + " 到 " +
           run::one_decimal(factor.max) + "，覆盖场景的值（仅 pil）";
}

// Every option, in the order the help lists them.
const std::vector<OptionEntry> option_table = {
    {"-o", "--output", "目录", nullptr, read_output,
     [] { return std::string("输出目录；默认为第一个源所在目录（或第一个文件夹）下的 enhanced"); }},
    {"-m", "--method", "方式", nullptr, read_method,
     [] {
         return joined(engine::method_names(), " | ") +
                default_note(engine::method_name(run::default_method));
     }},
    {"-s", "--style", "风格", nullptr, read_style,
     [] {
         return joined(engine::color_mode_names(), " | ") +
                default_note(engine::color_mode_name(run::default_color_mode));
     }},
    {"-p", "--preset", "场景", nullptr, read_preset,
     [] {
         // `joined` appends the elements themselves, so the names are taken out of the preset
         // records first.
         std::vector<std::string_view> names;
         for (const run::ScenePreset& preset : run::preset_values) {
             names.push_back(preset.name);
         }
         return joined(names, " | ") + default_note(run::default_preset_name);
     }},
    {"-c", "--contrast", "数值", nullptr,
     [](const std::string& name, const std::string& value, ParseState& state) -> Outcome {
         // Only remembers the text; finish checks it. A consequence is that "-c abc --help" shows
         // the help instead of an error, since finish does not run then.
         state.contrast = GivenText{name, value};
         return std::nullopt;
     },
     [] { return factor_help(contrast_option); }},
    {"-k", "--sharpness", "数值", nullptr,
     [](const std::string& name, const std::string& value, ParseState& state) -> Outcome {
         state.sharpness = GivenText{name, value};
         return std::nullopt;
     },
     [] { return factor_help(sharpness_option); }},
    {"", "--page", joined(engine::page_geometry_names(), "|"), nullptr, read_page,
     [] {
         // The default is read from a freshly made RunSettings, so the help follows a change of
         // that struct's initial value.
         return "文档方式（document）的页面：auto 找出页面、裁去桌面并摆正文字；keep 保持原样" +
                default_note(engine::page_geometry_name(engine::RunSettings{}.page));
     }},
    {"", "--max-memory", "大小", nullptr, read_max_memory,
     [] {
         return std::string(
             "一张图片可用的内存（MB，或带单位 K/M/G）；默认为可用内存与\n"
             "8G 中较小者。解码前按图片尺寸估算，超出则该图片失败");
     }},
    {"", "--files-from", "文件", nullptr, read_files_from,
     [] { return std::string("从文件读取源路径，每行一个（- 为标准输入），与命令行上的源合并"); }},
    {"-0", "--null", "", [](CliOptions& o) { o.nul_separated = true; }, nullptr,
     [] { return std::string("--files-from 的列表以 NUL 分隔（配合 find -print0）"); }},
    {"", "--keep-tree", "", [](CliOptions& o) { o.keep_tree = true; }, nullptr,
     [] {
         return std::string(
             "结果按源的相对路径放入输出目录的对应子目录：相对于找到它的文件夹；\n"
             "以相对路径给出的文件保留该路径（如 cp --parents），其余文件则相对于\n"
             "它们的共同上级目录");
     }},
    {"", "--tree-root", "目录", nullptr, read_tree_root,
     [] {
         return std::string("与 --keep-tree 一起：所有源都相对于这个目录（多个进程分批处理时用）");
     }},
    {"", "--skip-existing", "", [](CliOptions& o) { o.skip_existing = true; }, nullptr,
     [] { return std::string("结果已存在、可完整解码且比源新时跳过该源（记为成功）"); }},
    {"", "--shard", "K/N|auto", nullptr, read_shard,
     [] {
         return std::string(
             "只处理排序后源列表的第 K 份（共 N 份，每 N 个取第 K 个）；\n"
             "auto: K 与 N 取自 SLURM_ARRAY_TASK_ID / SLURM_ARRAY_TASK_COUNT\n"
             "或 JOB_COMPLETION_INDEX（此时须给 --shards N）");
     }},
    {"", "--shards", "N", nullptr,
     [](const std::string& name, const std::string& value, ParseState& state) -> Outcome {
         // Goes through a local so that `shards` is set only by a good count;
         // check_farm_combinations takes a set value to mean the option was given.
         int count = 0;
         Outcome error = read_count(name, value, count);
         if (!error) {
             state.options.shards = count;
         }
         return error;
     },
     [] { return std::string("--shard auto 的分片数"); }},
    {"", "--json", "", [](CliOptions& o) { o.json = true; }, nullptr,
     [] {
         return std::string(
             "每个源在标准输出写一行 JSON（source, result, ok, skipped, error, ms），\n"
             "日志改写到标准错误");
     }},
    {"", "--threads", "N", nullptr,
     [](const std::string& name, const std::string& value, ParseState& state) {
         return read_count(name, value, state.options.threads);
     },
     [] { return std::string("本进程最多使用的线程数（默认全部核心）"); }},
    {"", "--to", "格式", nullptr, read_output_kind,
     [] {
         return std::string(
             "same（默认，与原图相同）| pdf（每张一个可搜索 PDF，\n"
             "\"{原名}_enhanced.pdf\"）| pdf-merged（整批合并为一个可搜索 PDF，\n"
             "\"enhanced_{第一个源的原名}.pdf\"，不另存图片）| txt（识别出的文字，\n"
             "\"{原名}_enhanced.txt\"）；pdf 与 txt 同时照常保存图片");
     }},
    {"", "--merged-name", "文件", nullptr, read_merged_name,
     [] { return std::string("与 --to pdf-merged 一起：合并 PDF 的文件名（相对于输出目录）"); }},
    {"", "--ocr-lang", "语言", nullptr, read_ocr_languages,
     [] { return std::string("文字识别语言，Tesseract 的写法（默认 chi_sim+eng）"); }},
    {"-h", "--help", "", [](CliOptions& o) { o.show_help = true; }, nullptr,
     [] { return std::string("显示本帮助"); }},
    {"", "--version", "", [](CliOptions& o) { o.show_version = true; }, nullptr,
     [] { return std::string("显示版本"); }},
};

// Names must match in full: there are no abbreviations such as "--out", and short switches cannot
// be bundled. Returns null for an unknown name. The pointer refers into the constant table and
// stays valid.
const OptionEntry* find_option(std::string_view name) {
    for (const OptionEntry& entry : option_table) {
        // The empty test keeps an entry without a short form from matching an empty name.
        if (name == entry.long_name || (!entry.short_name.empty() && name == entry.short_name)) {
            return &entry;
        }
    }
    return nullptr;
}

// Reads the option at args[i] (and its value, moving i past it when the value is the next
// argument).
Outcome read_option(const std::vector<std::string>& args, std::size_t& i, ParseState& state) {
    const auto [name, inline_value] = split_inline_value(args[i]);
    const OptionEntry* entry = find_option(name);
    if (entry == nullptr) {
        return UsageError{"未知选项: " + args[i]};
    }
    if (entry->read == nullptr) {
        // "--json=1" is refused rather than having its value silently dropped.
        if (inline_value) {
            return UsageError{name + ": 不接受参数值"};
        }
        entry->set(state.options);
        return std::nullopt;
    }
    if (inline_value) {
        return entry->read(name, *inline_value, state);
    }
    // The next argument is taken as the value whatever it looks like, so "-o -h" names a directory
    // "-h". The increment changes the caller's index: with "-o" at 0 and "out" at 1, i becomes 1
    // here and the loop goes on at 2.
    if (i + 1 < args.size()) {
        return entry->read(name, args[++i], state);
    }
    return UsageError{name + ": 缺少参数值"};
}

// Options that only mean something together with another.
std::optional<UsageError> check_farm_combinations(const CliOptions& options) {
    // Runs once the whole line is read, so the order of the two options does not matter. The first
    // conflict found is the only one reported.
    if (options.nul_separated && !options.files_from)
        return UsageError{"-0: 只能与 --files-from 一起使用"};
    if (options.tree_root && !options.keep_tree)
        return UsageError{"--tree-root: 只能与 --keep-tree 一起使用"};
    if (options.shards && !options.shard_auto)
        return UsageError{"--shards: 只能与 --shard auto 一起使用"};
    // An empty name means the option was not given; read_merged_name refuses empty values, so the
    // two cases cannot be confused.
    if (!options.ocr.merged_name.empty() && options.ocr.kind != run::OutputKind::pdf_merged)
        return UsageError{"--merged-name: 只能与 --to pdf-merged 一起使用"};
    // When both --json and --skip-existing are present, the message names --json.
    if (options.ocr.kind != run::OutputKind::same && (options.json || options.skip_existing))
        return UsageError{std::string(options.json ? "--json" : "--skip-existing") +
                          ": 只能与 --to same 一起使用"};
    return std::nullopt;
}

}  // namespace

// Returns bytes. A bare number counts as mebibytes: "512" gives 512 << 20 = 536870912, and "8G"
// gives 8 << 30 = 8589934592. Empty when the text has no leading digits, has an unknown unit, does
// not fit in 64 bits, or comes to less than one mebibyte.
std::optional<std::uint64_t> parse_memory_size(const std::string& text) {
    constexpr int kilo_shift = 10, mega_shift = 20, giga_shift = 30;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading blanks and no sign for an unsigned value, and reports a number
    // too large for 64 bits as an error. It stops at the first non-digit, where the unit begins.
    const auto res = std::from_chars(text.data(), end, value);
    if (res.ec != std::errc() || res.ptr == text.data()) {
        return std::nullopt;
    }
    std::string unit = engine::ascii_lower(std::string(res.ptr, end));
    // "GB" and "gb" become "g". Only a two-letter unit loses its b, so a lone "b" and "KiB" stay
    // as they are and are refused below.
    if (unit.size() == 2 && unit[1] == 'b') {
        unit.pop_back();
    }
    const int shift = unit.empty() || unit == "m" ? mega_shift
                      : unit == "g"               ? giga_shift
                      : unit == "k"               ? kilo_shift
                                                  : -1;
    // The negative shift that marks an unknown unit must be tested first, because shifting by it
    // is undefined. The second test keeps high bits from being lost: with G, the largest value
    // that passes is 2^34 - 1.
    if (shift < 0 || value > (UINT64_MAX >> shift)) {
        return std::nullopt;
    }
    const std::uint64_t bytes = value << shift;
    // "512K" is 524288 bytes and refused, while "1024K" is just enough. Zero is refused as well,
    // so an explicit "0" cannot be mistaken for the 0 run_cli passes when no limit was given.
    if (bytes < (std::uint64_t{1} << mega_shift)) {
        return std::nullopt;
    }
    return bytes;
}

namespace {

// The preset's factors, then -c and -k over them, then the checks of the whole line.
ParseResult finish(ParseState& state) {
    CliOptions& options = state.options;
    // Used without a null check: read_preset admits only names that find_preset knows, and the
    // initial value of options.preset must be such a name too.
    const run::ScenePreset* preset = run::find_preset(options.preset);
    options.settings.contrast = preset->contrast;
    options.settings.sharpness = preset->sharpness;
    // The preset's factors are already in place, so an explicit factor wins wherever it stands:
    // "-c X -p Y" and "-p Y -c X" mean the same.
    if (state.contrast) {
        if (auto err = read_factor(state.contrast->option, state.contrast->text, contrast_option,
                                   options.settings.contrast)) {
            return *err;
        }
    }
    if (state.sharpness) {
        if (auto err = read_factor(state.sharpness->option, state.sharpness->text, sharpness_option,
                                   options.settings.sharpness)) {
            return *err;
        }
    }
    // --files-from counts as input even though the list has not been opened yet; run_cli deals
    // with a list that turns out empty.
    if (options.sources.empty() && !options.files_from) {
        return UsageError{"缺少输入: 请给出至少一个图片文件或文件夹"};
    }
    if (auto err = check_farm_combinations(options)) {
        return *err;
    }
    return options;
}

// The display width of UTF-8 text in a terminal: the CJK characters take two columns.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The first byte of a UTF-8 character tells its length. "目录" is two characters of three
        // bytes each, so six bytes count as four columns. If the text ends inside a character, i
        // moves past the end and the loop stops without reading there.
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;  // three bytes and more: CJK and full-width marks
        i += length;
    }
    return width;
}

// "  -o, --output 目录      description", the description's further lines below it.
std::string help_rows(const OptionEntry& entry) {
    constexpr std::size_t description_column = 25;
    // Without a short form, six blanks take the place of "  -o, ", which lines up all the long
    // names.
    std::string label =
        entry.short_name.empty() ? "      " : "  " + std::string(entry.short_name) + ", ";
    label += entry.long_name;
    if (!entry.value_name.empty()) {
        label += " " + entry.value_name;
    }
    const std::size_t width = display_width(label);
    // "  -o, --output 目录" is 19 columns wide and gets 6 blanks to reach column 25. "--merged-name
    // 文件" with its indent is 24 wide, so it gets the minimum of 2 and its description starts one
    // column late. The test also keeps the unsigned subtraction from wrapping on longer labels.
    label += std::string(width + 2 > description_column ? 2 : description_column - width, ' ');
    std::string rows = label;
    for (const char c : entry.describe()) {
        rows += c;
        if (c == '\n') {
            rows += std::string(description_column, ' ');
        }
    }
    return rows + "\n";
}

}  // namespace

// Options and sources may be mixed in any order. Returns the first error met, or the options once
// the line has been read through.
ParseResult parse_arguments(const std::vector<std::string>& args) {
    ParseState state;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every argument is a source, even one starting with a dash. A lone "-" is also
        // an ordinary source path here; it stands for standard input only as the value of
        // --files-from.
        if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
            state.options.sources.push_back(engine::utf8_to_path(arg));
        } else if (arg == "--") {
            options_ended = true;
        } else if (auto error = read_option(args, i, state)) {
            return *error;
        }
    }
    // Skips finish, so --help needs no source and no valid combination of options. The loop has
    // still read the entire line, so "--help --bogus" remains a usage error.
    if (state.options.show_help || state.options.show_version) {
        return state.options;
    }
    return finish(state);
}

std::string help_text() {
    std::string extensions;
    for (const std::string_view extension : engine::image_extensions) {
        extensions += extensions.empty() ? "" : " ";
        extensions += extension;
    }
    std::string text =
        "用法: text-clarity-cli [选项] [源...]\n\n"
        "让图片中的文字更清晰。每个源是一个图片文件，或一个文件夹（连同所有子文件夹，\n"
        "取 " +
        extensions +
        " 文件）。结果写为 \"{原名}_enhanced{扩展名}\"。\n\n"
        "选项:\n";
    // The rows follow the table's order, so moving an entry there moves it in the help.
    for (const OptionEntry& entry : option_table) {
        text += help_rows(entry);
    }
    // The raw string begins with a line break, which leaves a blank line after the last option.
    // Its text is printed exactly as laid out here, including any indentation.
    return text + R"(
日志逐行写到标准输出；标准错误是终端时，在那里显示进度。
第一次 Ctrl-C 相当于"停止"：当前文件处理完后结束本次处理（退出状态 130）。
第二次 Ctrl-C 或 SIGTERM 立即中止当前文件，不留下临时文件或不完整的结果。
文件夹搜索从不进入输出目录本身。

退出状态: 0 全部成功（含跳过的）；1 有文件失败、已停止或未找到图片；2 参数错误；
130 被 Ctrl-C 中断（第二次 Ctrl-C 或 SIGTERM 时以该信号结束）。
)";
}

}  // namespace cli
