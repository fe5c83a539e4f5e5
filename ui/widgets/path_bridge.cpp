#include "ui/path_bridge.h"

#include "engine/paths.h"

#include <QByteArray>

#include <string>

namespace ui {

std::filesystem::path to_path(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

// Never throws: a name that is no valid text shows U+FFFD where it is broken.
QString to_qstring(const std::filesystem::path& path) {
    const std::string utf8 = engine::path_to_utf8(path);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace ui
