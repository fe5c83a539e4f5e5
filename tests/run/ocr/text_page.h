#pragma once
// Pages of known text for the OCR tests, drawn with Qt in the CJK font as the legibility
// benchmark draws them, and the character error rate they are judged by.

#include <opencv2/core.hpp>

#include <string>

namespace ocr_test {

// Black text on white, 8-bit grey, wrapped to the page; `pixel_size` is the font's height.
cv::Mat render_text_page(const std::string& utf8_text, int width, int height, int pixel_size);

// Edit distance between the code points of the two texts with white space removed, divided
// by the truth's length, in percent.
double character_error_rate(const std::string& truth_utf8, const std::string& read_utf8);

// Runs a command through the shell; its standard output, and its exit status in `status`.
std::string run_command(const std::string& command, int& status);

}  // namespace ocr_test
