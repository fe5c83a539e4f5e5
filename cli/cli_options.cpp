#include "cli/cli_options.h"

#include "engine/paths.h"
#include "run/presets.h"

#include <charconv>
#include <cmath>

namespace cli {

namespace {

struct FactorOption {
    const char* label;
    double min;
    double max;
};

constexpr FactorOption contrast_option{"对比度", run::contrast_min, run::contrast_max};
constexpr FactorOption sharpness_option{"锐度", run::sharpness_min, run::sharpness_max};

std::string format_bound(double v) {
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 1);
    return std::string(buffer, res.ptr);
}

std::optional<UsageError> read_factor(const std::string& option, const std::string& text,
                                      const FactorOption& factor, double& target) {
    const std::optional<double> value = parse_factor(text);
    if (!value) {
        return UsageError{option + ": " + factor.label + "不是数字: \"" + text + "\""};
    }
    if (*value < factor.min || *value > factor.max) {
        return UsageError{option + ": " + factor.label + "超出范围 " + format_bound(factor.min) +
                          " 到 " + format_bound(factor.max) + ": " + text};
    }
    target = *value;
    return std::nullopt;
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

}  // namespace

std::optional<double> parse_factor(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;  // from_chars takes no plus sign
    }
    double value = 0;
    const auto res = std::from_chars(begin, end, value, std::chars_format::general);
    if (begin == end || res.ec != std::errc() || res.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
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
        const bool takes_value =
            is_one_of(name, {"-o", "--output", "-m", "--method", "-s", "--style", "-p", "--preset",
                             "-c", "--contrast", "-k", "--sharpness"});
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
            if (!is_one_of(value, {"auto", "opencv", "pil"})) {
                return UsageError{name + ": 未知的处理方式: \"" + value +
                                  "\" (可选 auto, opencv, pil)"};
            }
            options.settings.method = value;
        } else if (name == "-s" || name == "--style") {
            if (!is_one_of(value, {"color", "bw"})) {
                return UsageError{name + ": 未知的输出风格: \"" + value + "\" (可选 color, bw)"};
            }
            options.settings.color_mode = value;
        } else if (name == "-p" || name == "--preset") {
            if (run::find_preset(value) == nullptr) {
                return UsageError{name + ": 未知的场景: \"" + value +
                                  "\" (可选 默认, 纯文字, 文字图片混合, 照片, 低质量扫描件)"};
            }
            options.preset = value;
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
    if (options.sources.empty()) {
        return UsageError{"缺少输入: 请给出至少一个图片文件或文件夹"};
    }
    return options;
}

std::string help_text() {
    return R"(用法: text-clarity-cli [选项] 源...

让图片中的文字更清晰。每个源是一个图片文件，或一个文件夹（连同所有子文件夹，
取 .jpg .jpeg .png .bmp .tiff .webp 文件）。结果写为 "{原名}_enhanced{扩展名}"。

选项:
  -o, --output 目录      输出目录；默认为第一个源所在目录（或第一个文件夹）下的 enhanced
  -m, --method 方式      auto | opencv | pil（默认 pil）
  -s, --style 风格       color | bw（默认 bw）
  -p, --preset 场景      默认 | 纯文字 | 文字图片混合 | 照片 | 低质量扫描件（默认 纯文字）
  -c, --contrast 数值    对比度 0.5 到 3.0，覆盖场景的值（仅 pil）
  -k, --sharpness 数值   锐度 0.5 到 5.0，覆盖场景的值（仅 pil）
  -h, --help             显示本帮助
      --version          显示版本

日志逐行写到标准输出；标准错误是终端时，在那里显示进度。
第一次 Ctrl-C 相当于"停止"：当前文件处理完后结束本次处理。
第二次 Ctrl-C 或 SIGTERM 立即中止当前文件，不留下临时文件或不完整的结果。

退出状态: 0 全部成功；1 有文件失败、已取消或未找到图片；2 参数错误。
)";
}

}  // namespace cli
