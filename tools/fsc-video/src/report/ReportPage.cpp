// SPDX-License-Identifier: Apache-2.0
// The report page's HTML (see ReportPage.h). Every text from outside (names, title, capture
// lines) is escaped on the way in; the JSON block has "</" written as "<\/" so that no value
// can close the script element.
#include "report/ReportPage.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "common/TextEscape.h"
#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"
#include "pairing/VideoPairing.h"
#include "report/ReportPageAssets.h"
#include "report/ReportPlots.h"

namespace fsc_video {
namespace {

using fsc_common::kPercent;
using fsc_common::kPpm;
using fsc_common::xmlText;

// Number formatting for the page's text and tables. NaN and the infinities all come out as a dash,
// so callers may pass the result of a division by zero: residualFiguresLine relies on this when
// raw's peak is 0.
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "–";
    }
    char text[64];
    snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// Finds a summary through its series' name: series and summaries are parallel vectors, so entry s
// of one describes entry s of the other. The walk stops at the shorter of the two, the first match
// wins, and nullptr means no such series. The pointer looks into `c` and lives only as long as its
// vectors stay unchanged.
const BreathingSummary* summaryOf(const ReportContent& c, const std::string& name) {
    for (size_t s = 0; s < c.series.size() && s < c.summaries.size(); ++s) {
        if (c.series[s].name == name) {
            return &c.summaries[s];
        }
    }
    return nullptr;
}

// Taken over all kBandCount entries, so a peak and an RMS quoted side by side may come from
// different bands.
double largest(const std::array<double, kBandCount>& values) {
    return *std::max_element(values.begin(), values.end());
}

// Appends one term and its value to the run list that head opens. Name and value are escaped here,
// so callers pass raw text; `id` goes in as it is and must be a plain literal. Without an `id` the
// attribute is left out.
void fact(std::string& html, const std::string& name, const std::string& value,
          const std::string& id = "") {
    html += "<dt>" + xmlText(name) + "</dt><dd" + (id.empty() ? "" : " id=\"" + id + "\"") + ">" +
            xmlText(value) + "</dd>\n";
}

// The same words as compensate's pairing line.
std::string pairingText(const PairingShown& p) {
    // A given offset is described by its number alone; otherwise pairingWords words what was
    // found. The sessions follow after a semicolon in either case, when there are any.
    std::string text =
        p.given ? "offset " + std::to_string(p.frames.offset) + " (given)" : pairingWords(p.frames);
    if (!p.sessions.empty()) {
        text += "; " + p.sessions;
    }
    return text;
}

// Writes the top of the page: title, verdict, run list, residual figures and warnings. The verdict
// appears only when it was judged, and its class, pass or fail, follows the flag while its words
// come from verdict.line, so the two must be set together.
void head(std::string& html, const ReportContent& c) {
    html += "<h1>" + xmlText(c.title) + "</h1>\n";
    // The verdict first: what the reader came for.
    if (c.verdict.judged) {
        html += std::string("<p class=\"verdict ") + (c.verdict.pass ? "pass" : "fail") +
                "\" id=\"verdict\">" + xmlText(c.verdict.line) + "</p>\n";
    }
    html += "<dl class=\"run\">\n";
    fact(html, "capture", c.captureName, "capture-name");
    fact(html, "video", c.videoName.empty() ? "none (the capture alone)" : c.videoName,
         "video-name");
    fact(html, "library", "version " + c.libraryVersion + " (feature 9)", "library-version");
    fact(html, "calibration", c.calibration, "calibration");
    // An empty videoName is what marks a capture alone, here as in pageData and reportPage;
    // pairing and frame rate mean nothing then and are left out.
    if (!c.videoName.empty()) {
        fact(html, "pairing", pairingText(c.pairing), "pairing");
        fact(html, "frames",
             std::to_string(c.frameCount) + " at " + fixed(c.framesPerSecond, 3) +
                 " frames per second, measured against frame " + std::to_string(c.reference),
             "frames");
    }
    html += "</dl>\n";
    // Empty unless raw, crop and warp all have a summary, in which case the paragraph is written.
    const std::string figures = residualFiguresLine(c);
    if (!figures.empty()) {
        html += "<p class=\"figures\" id=\"residual-figures\">" + xmlText(figures) + "</p>\n";
    }
    for (const std::string& warning : c.warnings) {
        html += "<p class=\"warning\">" + xmlText(warning) + "</p>\n";
    }
}

// The frame shown with the arrow keys' hint, and the readout of every series' band values at
// that frame, which the script fills.
void frameLine(std::string& html, const ReportContent& c, const std::string& frames) {
    html += "<div class=\"frame-line\">" + frames + " <span id=\"current-frame\">0</span> of " +
            std::to_string(c.frameCount) +
            "; click a frame on a plot to see it, hover for its values, ← and → step a frame"
            "<span id=\"crop-answer\"></span></div>\n<table id=\"readout\"><caption "
            "id=\"readout-frame\"></caption><thead><tr><th>m − 1, ppm</th>";
    // The header follows kBandNames in index order, the same order in which compactBands writes
    // each series' bands, so column b and band b belong together.
    for (int b = 0; b < kBandCount; ++b) {
        html += std::string("<th>") + kBandNames[b] + "</th>";
    }
    html += "</tr></thead><tbody></tbody></table>\n";
}

// The video (or why there is none) and the frame line.
void videoSection(std::string& html, const ReportContent& c) {
    html += "<section><h2>Raw, crop and warp side by side</h2>\n<div class=\"player\">";
    // videoFile is empty when the side-by-side video was not written, even though the report has a
    // video; the section and its frame line stay, since the plots and the readout still work by
    // frame.
    if (c.videoFile.empty()) {
        html += "<p id=\"no-video\">the side-by-side video was not written (--no-video)</p>\n";
    } else {
        html += "<video id=\"report-video\" src=\"" + xmlText(c.videoFile) +
                "\" controls muted playsinline preload=\"auto\"></video>\n"
                "<div class=\"panel-choice\" id=\"panel-choice\">on a narrow screen, one panel"
                " at a time: <button type=\"button\" class=\"chosen\" data-panel=\"0\">raw</button>"
                "<button type=\"button\" data-panel=\"1\">crop</button>"
                "<button type=\"button\" data-panel=\"2\">warp</button></div>\n";
    }
    frameLine(html, c, "frame");
    html += "</div></section>\n";
}

// A plot writer's document as an element of the page: without its XML declaration, which HTML
// does not take, and with its ids (its panels' clip paths) made the page's own by the plot's
// id, since the inline SVGs of one page share one set of ids.
std::string inlineSvg(const std::string& svg, const std::string& id) {
    // Everything before the svg element is dropped. Text without one is kept whole, so an empty
    // plot yields an empty string.
    const size_t start = svg.find("<svg");
    std::string body = start == std::string::npos ? svg : svg.substr(start);
    // Definitions and references must be renamed alike, or a clip path would no longer be found.
    // With the id dac-plot, id="a" becomes id="dac-plot-a" and url(#a) becomes url(#dac-plot-a).
    // References in another form, such as an href to "#a", are not rewritten, so a plot writer
    // that starts using them needs a case here.
    for (const std::string& name : {std::string("id=\""), std::string("url(#")}) {
        const std::string renamed = name + id + "-";
        // The search resumes after the inserted text. The renamed text begins with the text
        // searched for, so resuming at the same place would find it again without end.
        for (size_t at = body.find(name); at != std::string::npos;
             at = body.find(name, at + renamed.size())) {
            body.replace(at, name.size(), renamed);
        }
    }
    return body;
}

// `id` serves both as the element's id and as the prefix for the ids inside the SVG, so it must be
// unique on the page. It is written unescaped; the heading is escaped.
void plot(std::string& html, const std::string& id, const std::string& heading,
          const PlotSvg& svg) {
    html += "<div class=\"plot\" id=\"" + id + "\"><h3>" + xmlText(heading) + "</h3>\n" +
            inlineSvg(svg.svg, id) + "</div>\n";
}

// Writes a table of peaks and RMS values with a column per band, then one of the top to bottom
// differences with a column per series. Both pair series and summaries by index, so there must be
// a summary for each series, in the same order.
void breathingTables(std::string& html, const ReportContent& c) {
    html +=
        "<section class=\"tables\"><h2>Breathing per band</h2>\n"
        "<table id=\"breathing-table\"><thead><tr><th>|m − 1|, ppm</th>";
    for (int b = 0; b < kBandCount; ++b) {
        html += std::string("<th>") + kBandNames[b] + "</th>";
    }
    html += "</tr></thead><tbody>\n";
    // All the peak rows come first, then all the RMS rows. The row's name, such as "warp peak", is
    // also its data-row attribute, by which a row can be found without counting.
    for (const char* kind : {"peak", "rms"}) {
        for (size_t s = 0; s < c.series.size(); ++s) {
            const std::string row = c.series[s].name + " " + kind;
            html += "<tr data-row=\"" + xmlText(row) + "\"><td>" + xmlText(row) + "</td>";
            // Both arms are members of the same type, so the reference binds to the summary itself
            // and nothing is copied.
            const auto& values =
                std::string(kind) == "peak" ? c.summaries[s].peakPpm : c.summaries[s].rmsPpm;
            for (double v : values) {
                html += "<td>" + fixed(v, 1) + "</td>";
            }
            html += "</tr>\n";
        }
    }
    html +=
        "</tbody></table>\n<table id=\"top-bottom-table\"><thead><tr><th>largest top − "
        "bottom in a frame, ppm</th>";
    for (const MagnificationSeries& s : c.series) {
        html += "<th>" + xmlText(s.name) + "</th>";
    }
    html += "</tr></thead><tbody><tr data-row=\"top - bottom, ppm\"><td>top − bottom</td>";
    // The cells carry no names of their own: they fall under the right headings only because the
    // summaries are in the order of the series.
    for (const BreathingSummary& s : c.summaries) {
        html += "<td>" + fixed(s.topBottomPpm, 1) + "</td>";
    }
    html += "</tr></tbody></table></section>\n";
}

// Writes the replay's counts and then its mismatches. Reproduced results and followed overrides
// are shown against their totals, for example "98 of 100".
void replayTables(std::string& html, const ReplaySummary& r) {
    html +=
        "<section class=\"tables\"><h2>Replay through the library</h2>\n"
        "<table id=\"replay-table\"><tbody>\n";
    const std::pair<const char*, std::string> rows[] = {
        {"sessions", std::to_string(r.sessions)},
        {"queries replayed", std::to_string(r.queries)},
        {"results reproduced",
         std::to_string(r.reproducedResults) + " of " + std::to_string(r.loggedResults)},
        {"override values followed",
         std::to_string(r.followedOverrides) + " of " + std::to_string(r.overrideUpdates)},
        {"unexpected result codes", std::to_string(r.failures)}};
    for (const auto& row : rows) {
        html += std::string("<tr><td>") + row.first + "</td><td>" + xmlText(row.second) +
                "</td></tr>\n";
    }
    html += "</tbody></table>\n";
    // The sentence and the table share the id "mismatches", so whichever is written is found by
    // the same id. Only one of them may be on the page.
    if (r.mismatches.empty()) {
        html += "<p id=\"mismatches\">every logged result is reproduced</p>\n";
    } else {
        html +=
            "<table id=\"mismatches\"><thead><tr><th>line</th><th>mismatch</th></tr></thead>"
            "<tbody>\n";
        for (const ReplayMismatch& m : r.mismatches) {
            html += "<tr><td>" + std::to_string(m.line) + "</td><td>" + xmlText(m.text) +
                    "</td></tr>\n";
        }
        html += "</tbody></table>\n";
    }
    html += "</section>\n";
}

// Writes the fit's plot, its figures, the residual of each measured frame and the lines to paste.
// The plot has no heading of its own, so it goes through inlineSvg directly instead of plot, with
// the same id for the element and the prefix.
void calibrationSection(std::string& html, const CalibrationShown& k) {
    html +=
        "<section class=\"tables\"><h2>Calibration fit</h2>\n<div class=\"plot\" "
        "id=\"calibration-plot\">";
    html += inlineSvg(k.svg, "calibration-plot") + "</div>\n";
    html += "<p id=\"calibration-fit\">macro_to_inf_ratio " + std::to_string(k.macroToInfRatio) +
            " ± " + fixed(k.uncertainty, 2) + " (1/10000); residual RMS " +
            fixed(k.residualPpm, 1) + " ppm; estimator floor " + fixed(k.floorPpm, 1) +
            " ppm</p>\n<table id=\"calibration-residuals\"><thead><tr><th>video frame</th>"
            "<th>DAC</th><th>measured, ppm</th><th>residual, ppm</th></tr></thead><tbody>\n";
    for (const CalibrationShown::Residual& r : k.residuals) {
        html += "<tr><td>" + std::to_string(r.videoFrame) + "</td><td>" + std::to_string(r.dac) +
                "</td><td>" + fixed(r.measuredPpm, 1) + "</td><td>" + fixed(r.residualPpm, 1) +
                "</td></tr>\n";
    }
    html +=
        "</tbody></table>\n<p>The lines to paste:</p>\n<pre class=\"paste\" "
        "id=\"paste-lines\">";
    // Inside a pre element line breaks are kept, so each entry stands on its own line as it is to
    // be pasted; escaping changes only the markup, not what the reader copies.
    for (const std::string& line : k.pasteLines) {
        html += xmlText(line) + "\n";
    }
    html += "</pre></section>\n";
}

// One object per panel, in the order of the plot's own list. The key names are what the page's
// script sees, so renaming one here means changing the script as well.
nlohmann::json placesJson(const std::vector<fsc_common::plot::PanelPlace>& places) {
    nlohmann::json out = nlohmann::json::array();
    for (const fsc_common::plot::PanelPlace& p : places) {
        out.push_back({{"left", p.left},
                       {"top", p.top},
                       {"width", p.width},
                       {"height", p.height},
                       {"xLo", p.xLo},
                       {"xHi", p.xHi},
                       {"yLo", p.yLo},
                       {"yHi", p.yHi}});
    }
    return out;
}

// Not-a-number values go out as null, which the script skips.
nlohmann::json number(double v) {
    // JSON has no notation for NaN or infinity, and a default-constructed json value is null.
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json();
}

// One per-frame series as the page holds it, compact enough for a long recording's every frame:
// each value taken in units of 1 / `perUnit` (0.01 ppm for a ppm value), then per frame the
// change from the value before (zigzag: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...) plus one, 0 for a
// value that is not a number, as base-128 varints (seven bits a byte, the high bit for "more"),
// in base64. A smooth series takes one or two bytes a frame. The script decodes it back.
std::string compactSeries(const std::vector<double>& values, double perUnit) {
    std::string bytes;
    int64_t previous = 0;
    for (double v : values) {
        // Code 0 is free to mean "not a number" because real changes are shifted up by one. Such a
        // value leaves `previous` alone, so the next finite value is coded against the last finite
        // one.
        uint64_t code = 0;
        if (std::isfinite(v)) {
            // The value is rounded first and the change taken between rounded values, so rounding
            // errors do not add up along the series: each decoded value is within half a unit of
            // its own input.
            const int64_t q = std::llround(v * perUnit);
            const int64_t delta = q - previous;
            previous = q;
            // The cast to unsigned comes before the shift so that a negative change shifts without
            // undefined behaviour. `delta >> 63` is all ones for a negative change and zero
            // otherwise, and the exclusive or with it folds the sign into the lowest bit.
            code = (static_cast<uint64_t>(delta) << 1 ^ static_cast<uint64_t>(delta >> 63)) + 1;
        }
        // The body runs at least once, so that code 0 still writes a byte; a plain while loop
        // would drop the frame and move every later one.
        do {
            const uint8_t low = code & 0x7f;
            code >>= 7;
            // `code` has already been shifted, so it is nonzero exactly when more bytes follow,
            // and that sets the high bit. The lowest seven bits go first.
            bytes += static_cast<char>(code != 0 ? low | 0x80 : low);
        } while (code != 0);
    }
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes make a 24-bit word and four digits. A short last group is filled with zero bits.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t word = 0;
        for (size_t j = 0; j < 3; ++j) {
            word = word << 8 | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        }
        for (size_t j = 0; j < 4; ++j) {
            // n bytes need n + 1 digits and the rest is padding: one byte left gives two digits
            // and "==", two give three digits and "=".
            out += j <= n ? kDigits[(word >> (18 - 6 * j)) & 0x3f] : '=';
        }
    }
    return out;
}

// pageData sends this along as perPpm, so the scale used for encoding and the one the page is told
// cannot drift apart.
constexpr double kPerPpm = 100.0;  // the page's values to 0.01 ppm

// Per band, the band's values over the frames as ppm of m - 1, compact.
template <typename Frames>
nlohmann::json compactBands(const Frames& frames, size_t bands, bool ratio) {
    // Turns frames of bands into one string per band, each running over all frames. With `ratio` a
    // magnification becomes ppm of its distance from 1, so 1.000123 is 123 ppm and is coded as
    // 12300; without it the values are taken to be ppm already. NaN passes through the arithmetic
    // and is coded as a missing value. Each frame must hold at least `bands` entries.
    nlohmann::json out = nlohmann::json::array();
    for (size_t b = 0; b < bands; ++b) {
        std::vector<double> values;
        for (const auto& f : frames) {
            values.push_back(ratio ? (f[b] - 1.0) * kPpm : f[b]);
        }
        out.push_back(compactSeries(values, kPerPpm));
    }
    return out;
}

// Whether the pairing names its doubtful frames (a pairing from the pictures with a posterior
// per frame does); marked on the page's time axis where it does.
template <typename P, typename = void>
struct NamesDoubtful : std::false_type {};
// Chosen only when the type has a member named `doubtful`; otherwise the substitution fails
// quietly and the false case above stands. The page thus compiles with either kind of pairing.
template <typename P>
struct NamesDoubtful<P, std::void_t<decltype(std::declval<P>().doubtful)>> : std::true_type {};

// Must stay a template: only there does `if constexpr` leave the branch not taken uninstantiated,
// so that a pairing without the member still compiles.
template <typename P>
std::vector<long> doubtfulFrames(const P& pairing) {
    if constexpr (NamesDoubtful<P>::value) {
        return std::vector<long>(pairing.doubtful.begin(), pairing.doubtful.end());
    } else {
        return {};
    }
}

}  // namespace

// Sorts video frames into marks by comparing each with the last paired one. For queried frames 5,
// 6, 6, 9, unpaired, 10, video frame 2 is a repeat, 3 a drop, 4 unpaired, and 5 has no mark
// because 10 follows 9. A drop is marked once, on the frame after the gap, however many were
// skipped. Frames beyond the end of the pairing get no mark.
PairingMarks pairingMarks(const FramePairing& pairing, int frames) {
    PairingMarks marks;
    long last = kUnpaired;  // the queried frame of the last paired video frame
    for (int k = 0; k < frames && k < static_cast<int>(pairing.queried.size()); ++k) {
        const long q = pairing.queried[static_cast<size_t>(k)];
        if (q == kUnpaired) {
            marks.unpaired.push_back(k);
            // `last` is kept across an unpaired frame, so a gap or repeat spanning it is still
            // seen at the next paired one.
            continue;
        }
        // The first paired frame has nothing to be compared with and is neither a repeat nor a
        // drop, whatever its queried frame.
        if (last != kUnpaired && q == last) {
            marks.repeated.push_back(k);
        } else if (last != kUnpaired && q > last + 1) {
            marks.dropped.push_back(k);
        }
        last = q;
    }
    // Doubt is independent of the other marks, so one frame can be both doubtful and, say, a
    // repeat. Indices outside the frames shown are left out.
    for (long k : doubtfulFrames(pairing)) {
        if (k >= 0 && k < frames) {
            marks.doubtful.push_back(static_cast<int>(k));
        }
    }
    return marks;
}

namespace {

// Builds the JSON block that the page's script reads: series, prediction and profile in the
// compact form, shape and crop answers as plain numbers, and the panels' places. Keys and encoding
// are a contract with the script in kReportJs, so both sides change together.
std::string pageData(const ReportContent& c) {
    nlohmann::json data;
    data["framesPerSecond"] = c.framesPerSecond;
    data["frameCount"] = c.frameCount;
    data["reference"] = c.reference;
    data["frameHeight"] = c.frameHeight;
    data["libraryColour"] = seriesStroke("library").colour;
    data["perPpm"] = kPerPpm;
    data["series"] = nlohmann::json::array();
    for (const MagnificationSeries& s : c.series) {
        nlohmann::json floor = nlohmann::json::array();
        for (double v : s.floorPpm) {
            floor.push_back(number(v));
        }
        data["series"].push_back({{"name", s.name},
                                  {"colour", seriesStroke(s.name).colour},
                                  {"bands", compactBands(s.frames, kBandCount, true)},
                                  {"floorPpm", floor}});
    }
    // Magnifications near 1 are passed as ratios; the profile below is already relative and in
    // millionths, hence the different last argument.
    data["library"] = compactBands(c.predicted, kBandCount, true);
    data["libraryFrames"] = c.predicted.size();
    data["profile"] = compactBands(c.profile, FSC_SCALE_LIST_COUNT, false);
    data["profileFrames"] = c.profile.size();
    // A capture alone's shape and crop answers, per queried frame, as plain numbers.
    data["shape"] = nlohmann::json::array();
    for (const BoundaryProfile& p : c.shape) {
        nlohmann::json row = nlohmann::json::array();
        for (double v : p) {
            row.push_back(number(v));
        }
        data["shape"].push_back(row);
    }
    // For a capture alone this key is absent, not empty, while crops and shape are always present,
    // if need be as empty arrays.
    if (!c.videoName.empty()) {
        const PairingMarks marks = pairingMarks(c.pairing.frames, c.frameCount);
        data["pairingMarks"] = {{"dropped", marks.dropped},
                                {"repeated", marks.repeated},
                                {"unpaired", marks.unpaired},
                                {"doubtful", marks.doubtful}};
    }
    data["crops"] = nlohmann::json::array();
    for (const CropAnswer& a : c.crops) {
        data["crops"].push_back({number(a.remainRatio), number(a.maxScale)});
    }
    data["shapePlaces"] = placesJson(c.shapePlot.places);
    data["cropPlaces"] = placesJson(c.cropPlot.places);
    data["bandRows"] = nlohmann::json::array();
    // Only the bands numbered below kWholeFrame get rows. A frame height of 0 ends the loop at
    // once, so bandRows is never asked to divide a frame without rows.
    for (int b = 0; b < kWholeFrame && c.frameHeight > 0; ++b) {
        const BandRows rows = bandRows(static_cast<Band>(b), c.frameHeight);
        data["bandRows"].push_back({rows.first, rows.count});
    }
    data["magnificationPlaces"] = placesJson(c.magnificationPlot.places);
    data["dacPlaces"] = placesJson(c.dacPlot.places);
    data["profilePlaces"] = placesJson(c.profilePlot.places);
    data["verdict"] = {{"judged", c.verdict.judged},
                       {"pass", c.verdict.pass},
                       {"warpThresholdPpm", c.verdict.warpThresholdPpm},
                       {"cropThresholdPpm", c.verdict.cropThresholdPpm}};
    data["warpResidualPlaces"] = placesJson(c.warpResidualPlot.places);
    data["cropResidualPlaces"] = placesJson(c.cropResidualPlot.places);
    // Names and titles may hold bytes that are not valid UTF-8; by default dump would throw on
    // them, and with this handler it writes the replacement character instead.
    std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string safe;
    // Only the backslash is put in; the slash itself is copied on the next turn. JSON reads "\/"
    // as "/", so the parsed value is unchanged, and since "<" occurs only inside strings the
    // structure is untouched.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            safe += "<\\";
        } else {
            safe += text[i];
        }
    }
    return safe;
}

}  // namespace

// Looks the three series up by exact name, so a series with the capture's calibration suffix does
// not count here. If one is missing the line is empty and head leaves the paragraph out.
std::string residualFiguresLine(const ReportContent& c) {
    const BreathingSummary* raw = summaryOf(c, "raw");
    const BreathingSummary* crop = summaryOf(c, "crop");
    const BreathingSummary* warp = summaryOf(c, "warp");
    if (raw == nullptr || crop == nullptr || warp == nullptr) {
        return "";
    }
    const double rawPeak = largest(raw->peakPpm);
    auto figures = [&](const char* name, const BreathingSummary& s) {
        // Each series' largest peak is set against raw's largest, not band by band: with 40 ppm
        // against raw's 800 it reads 5.0 %.
        const double peak = largest(s.peakPpm);
        return std::string(name) + " peak " + fixed(peak, 1) + " ppm (" +
               fixed(peak / rawPeak * kPercent, 1) + " % of raw's), RMS " +
               fixed(largest(s.rmsPpm), 1) + " ppm";
    };
    return "residual breathing, the largest over the bands: " + figures("warp", *warp) + "; " +
           figures("crop", *crop) + "; raw peak " + fixed(rawPeak, 1) + " ppm, RMS " +
           fixed(largest(raw->rmsPpm), 1) + " ppm";
}

// Builds the whole page as one string by appending sections in reading order. Whether there is a
// video decides between two layouts; the replay and calibration sections depend only on their own
// flags. Element ids are given here and used by the style and script, so they are not free to
// change.
std::string reportPage(const ReportContent& c) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        xmlText(c.title) + "</title>\n<style>\n" + kReportCss +
        "</style>\n</head>\n<body>\n<main>\n";
    head(html, c);
    const bool video = !c.videoName.empty();
    if (video) {
        videoSection(html, c);
        html +=
            "<section><h2>Residual after compensation, on its own scale</h2>\n"
            "<div class=\"residuals\">\n";
        plot(html, "warp-residual-plot", "Warp: every band against its threshold",
             c.warpResidualPlot);
        plot(html, "crop-residual-plot", "Crop: judged on the whole frame", c.cropResidualPlot);
        html += "</div></section>\n";
    }
    // Without a video there is no player section to carry the frame line, so it gets a section of
    // its own, counted in queried frames.
    if (!video) {
        html += "<section><h2>The current frame</h2>\n<div class=\"player\">";
        frameLine(html, c, "queried frame");
        html += "</div></section>\n";
    }
    html += std::string("<section><h2>Plots</h2>\n<div class=\"plots") + (video ? "" : " alone") +
            "\">\n";
    plot(html, "magnification-plot",
         video ? "Magnification per frame: raw, crop, warp and the library's prediction"
               : "The library's prediction per queried frame",
         c.magnificationPlot);
    plot(html, "dac-plot", "Lens DAC code and the moves", c.dacPlot);
    if (video) {
        // The same call with the same arguments as in pageData, so the counts in the key agree
        // with the marks handed to the script.
        const PairingMarks marks = pairingMarks(c.pairing.frames, c.frameCount);
        html +=
            "<p class=\"pairing-key\" id=\"pairing-key\">ticks under the time axes: "
            "<span class=\"dropped\">■</span> a drop (" +
            std::to_string(marks.dropped.size()) +
            "), <span class=\"repeated\">■</span> a repeat (" +
            std::to_string(marks.repeated.size()) +
            "), <span class=\"unpaired\">■</span> no queried frame (" +
            std::to_string(marks.unpaired.size()) +
            "), <span class=\"doubtful\">■</span> a doubtful pairing (" +
            std::to_string(marks.doubtful.size()) + ")</p>\n";
    }
    plot(html, "profile-plot", "Row profile of the current frame", c.profilePlot);
    if (!video) {
        plot(html, "shape-plot", "Rolling-shutter shape of the current frame", c.shapePlot);
        plot(html, "crop-plot", "Crop remain ratio and maximum scale", c.cropPlot);
    }
    html += "</div></section>\n";
    if (video) {
        breathingTables(html, c);
    }
    if (c.hasReplay) {
        replayTables(html, c.replay);
    }
    if (c.hasCalibration) {
        calibrationSection(html, c.calibrationFit);
    }
    // The data block stands before the script so that it is already in the document when the
    // script runs. Style, script and data are all written into the page itself; only the video is
    // a separate file, named relative to it.
    html +=
        "<footer>written by fsc-video report; this page loads nothing from the network"
        "</footer>\n</main>\n<script type=\"application/json\" id=\"report-data\">" +
        pageData(c) + "</script>\n<script>\n" + kReportJs + "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace fsc_video
