#pragma once
// A faint sheet's border (white paper on a white table) shows as broken runs of edge, with
// gaps wherever the desk happens to match the paper. These close the gaps with the straight
// lines the runs lie on, and hold a sheet found that way to the edges that really are there.

#include "page_finder.h"

#include <opencv2/core.hpp>

#include <optional>

namespace engine::document {

// Joins the straight runs of `edges` (8-bit, 255 on an edge) across their gaps, each
// carried a little past its ends.
void draw_straight_runs(cv::Mat& edges);

// Draws the lines the longest straight runs lie on across the whole frame, each once: for
// borders broken into pieces too short to join.
void draw_straight_lines(cv::Mat& edges);

// `quad` with each side refitted to the edge pixels along it, or nothing when any side is
// not backed by edges over enough of its length (a side drawn through no border at all).
std::optional<Quad> sides_on_edges(const Quad& quad, const cv::Mat& edges);

}  // namespace engine::document
