// SPDX-License-Identifier: Apache-2.0
// Envelope reading: a few character scans per line, no allocation, so that the lines of other
// programs (most lines of a field capture) cost little.
#include "capture/LogcatEnvelope.h"

#include <string.h>

#include "capture/LineText.h"

namespace fsc_capture {
namespace {

constexpr const char* kLevels = "VDIWEFSA";  // logcat priority letters

bool isLevel(char c) {
    return c != '\0' && strchr(kLevels, c) != nullptr;
}

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// Skips `count` digits at `p`; false when fewer are there.
bool skipDigits(std::string_view line, size_t& p, size_t count) {
    for (size_t i = 0; i < count; ++i, ++p) {
        if (p >= line.size() || !isDigit(line[p])) {
            return false;
        }
    }
    return true;
}

bool skipChar(std::string_view line, size_t& p, char c) {
    if (p < line.size() && line[p] == c) {
        ++p;
        return true;
    }
    return false;
}

size_t skipRun(std::string_view line, size_t p, bool (*in)(char)) {
    while (p < line.size() && in(line[p])) {
        ++p;
    }
    return p;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// The time stamp that opens the time, threadtime and long forms: "MM-DD hh:mm:ss.fff" with an
// optional year in front and time zone behind (-v year, -v zone), or seconds with a fraction
// (-v monotonic, -v epoch). On success `p` stands after the stamp and the blanks behind it.
bool skipTimestamp(std::string_view line, size_t& p) {
    size_t q = skipRun(line, p, isSpace);
    const size_t digitsEnd = skipRun(line, q, isDigit);
    if (digitsEnd == q) {
        return false;
    }
    if (digitsEnd < line.size() && line[digitsEnd] == '.') {
        // Seconds since boot or since the epoch.
        q = skipRun(line, digitsEnd + 1, isDigit);
    } else {
        if (digitsEnd - q == 4) {
            q = digitsEnd;
            if (!skipChar(line, q, '-')) {
                return false;
            }
        }
        if (!skipDigits(line, q, 2) || !skipChar(line, q, '-') || !skipDigits(line, q, 2) ||
            !skipChar(line, q, ' ') || !skipDigits(line, q, 2) || !skipChar(line, q, ':') ||
            !skipDigits(line, q, 2) || !skipChar(line, q, ':') || !skipDigits(line, q, 2) ||
            !skipChar(line, q, '.')) {
            return false;
        }
        q = skipRun(line, q, isDigit);
        // Time zone: " +0100".
        size_t z = q;
        if (skipChar(line, z, ' ') && z < line.size() && (line[z] == '+' || line[z] == '-')) {
            ++z;
            if (skipDigits(line, z, 4)) {
                q = z;
            }
        }
    }
    if (q >= line.size() || !isSpace(line[q])) {
        return false;
    }
    p = skipRun(line, q, isSpace);
    return true;
}

// Reads a decimal process id.
bool readPid(std::string_view text, int& pid) {
    text = trimRight(trimLeft(text));
    if (text.empty() || text.size() > 9) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pid = value;
    return true;
}

// "L/tag: message", "L/tag(pid): message", "L/tag    (  pid): message", from `p` on.
bool readBriefEnvelope(std::string_view line, size_t p, Envelope& envelope) {
    if (p + 1 >= line.size() || !isLevel(line[p]) || line[p + 1] != '/') {
        return false;
    }
    const size_t tagStart = p + 2;
    size_t q = tagStart;
    while (q < line.size() && line[q] != '(' && line[q] != ':') {
        ++q;
    }
    if (q >= line.size()) {
        return false;
    }
    envelope.tag = trimRight(line.substr(tagStart, q - tagStart));
    if (line[q] == '(') {
        const size_t close = line.find(')', q);
        if (close == std::string_view::npos ||
            !readPid(line.substr(q + 1, close - q - 1), envelope.pid)) {
            return false;
        }
        q = close + 1;
        if (q >= line.size() || line[q] != ':') {
            return false;
        }
    }
    ++q;  // the colon
    if (q < line.size() && line[q] == ' ') {
        ++q;
    }
    envelope.kind = EnvelopeKind::kTagged;
    envelope.message = line.substr(q);
    return true;
}

// threadtime after its stamp: "[uid] pid tid L tag     : message".
bool readThreadtimeEnvelope(std::string_view line, size_t p, Envelope& envelope) {
    std::string_view fields[3];
    int count = 0;
    size_t q = p;
    while (q < line.size()) {
        const size_t end = skipRun(line, q, [](char c) { return !isSpace(c); });
        const std::string_view token = line.substr(q, end - q);
        if (token.size() == 1 && isLevel(token[0]) && count >= 2) {
            // The tag runs from here to the first ": "; logcat pads it with blanks.
            const size_t tagStart = skipRun(line, end, isSpace);
            const size_t colon = line.find(": ", tagStart);
            const size_t bareColon = line.find(':', tagStart);
            size_t messageStart;
            size_t tagEnd;
            if (colon != std::string_view::npos) {
                tagEnd = colon;
                messageStart = colon + 2;
            } else if (bareColon != std::string_view::npos && bareColon + 1 == line.size()) {
                tagEnd = bareColon;  // an empty message
                messageStart = line.size();
            } else {
                return false;
            }
            envelope.tag = trimRight(line.substr(tagStart, tagEnd - tagStart));
            if (!readPid(fields[count - 2], envelope.pid)) {
                return false;
            }
            envelope.kind = EnvelopeKind::kTagged;
            envelope.message = line.substr(messageStart);
            return true;
        }
        if (count == 3) {
            return false;
        }
        fields[count++] = token;
        q = skipRun(line, end, isSpace);
    }
    return false;
}

// The process form: "L(  pid) message  (tag)".
bool readProcessEnvelope(std::string_view line, Envelope& envelope) {
    if (line.size() < 4 || !isLevel(line[0]) || line[1] != '(' || line.back() != ')') {
        return false;
    }
    const size_t close = line.find(')');
    if (close == std::string_view::npos || !readPid(line.substr(2, close - 2), envelope.pid)) {
        return false;
    }
    const size_t tagOpen = line.rfind("  (");
    if (tagOpen == std::string_view::npos || tagOpen < close) {
        return false;
    }
    envelope.tag = line.substr(tagOpen + 3, line.size() - tagOpen - 4);
    size_t messageStart = close + 1;
    if (messageStart < line.size() && line[messageStart] == ' ') {
        ++messageStart;
    }
    envelope.message = line.substr(messageStart, tagOpen - std::min(messageStart, tagOpen));
    envelope.kind = EnvelopeKind::kTagged;
    return true;
}

// The long form's header: "[ stamp pid: tid L/tag ]" or "[ stamp uid pid: tid L/tag ]".
bool readLongHeader(std::string_view line, Envelope& envelope) {
    if (line.size() < 4 || line[0] != '[' || line[1] != ' ' || line.back() != ']') {
        return false;
    }
    const std::string_view inside = trimRight(line.substr(1, line.size() - 2));
    const size_t colon = inside.find(':', 0);
    // The pid stands before the first colon that ends a number ("  2841: 2907").
    size_t pidColon = std::string_view::npos;
    for (size_t c = colon; c != std::string_view::npos; c = inside.find(':', c + 1)) {
        if (c > 0 && isDigit(inside[c - 1]) && c + 1 < inside.size() && inside[c + 1] == ' ') {
            pidColon = c;
            break;
        }
    }
    if (pidColon == std::string_view::npos) {
        return false;
    }
    size_t pidStart = pidColon;
    while (pidStart > 0 && isDigit(inside[pidStart - 1])) {
        --pidStart;
    }
    if (!readPid(inside.substr(pidStart, pidColon - pidStart), envelope.pid)) {
        return false;
    }
    size_t q = skipRun(inside, pidColon + 1, isSpace);
    q = skipRun(inside, q, isDigit);  // tid
    q = skipRun(inside, q, isSpace);
    if (q + 1 >= inside.size() || !isLevel(inside[q]) || inside[q + 1] != '/') {
        return false;
    }
    envelope.tag = trimRight(inside.substr(q + 2));
    envelope.kind = EnvelopeKind::kLongHeader;
    return true;
}

}  // namespace

Envelope readEnvelope(std::string_view line) {
    Envelope envelope;
    if (line.empty()) {
        return envelope;
    }
    if (line[0] == '[' && readLongHeader(line, envelope)) {
        return envelope;
    }
    if (readBriefEnvelope(line, 0, envelope) || readProcessEnvelope(line, envelope)) {
        return envelope;
    }
    envelope = Envelope{};
    size_t p = 0;
    if (skipTimestamp(line, p) &&
        (readBriefEnvelope(line, p, envelope) || readThreadtimeEnvelope(line, p, envelope))) {
        return envelope;
    }
    return Envelope{};
}

}  // namespace fsc_capture
