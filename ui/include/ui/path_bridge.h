#pragma once
// The one crossing between Qt's path texts and std::filesystem, by UTF-8, so that Chinese
// folder and file names survive on every platform.

#include <QString>

#include <filesystem>

namespace ui {

std::filesystem::path to_path(const QString& text);
QString to_qstring(const std::filesystem::path& path);

}  // namespace ui
