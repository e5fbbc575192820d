// SPDX-License-Identifier: Apache-2.0
// Shared by the tools' tests: how many of an element a document holds, and whether it is
// well-formed XML, as far as the tools'
// SVG plots use it (an optional declaration, elements with quoted attributes, character data
// and the predefined or numeric entities; no comments, CDATA or doctype). Returns what is wrong
// and where, or "" for a well-formed document.
#ifndef FSC_TOOLS_TESTING_XML_CHECK_H
#define FSC_TOOLS_TESTING_XML_CHECK_H

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace fsc_testing {

// How many elements <name ...> a document holds.
inline size_t elementCount(const std::string& xml, const std::string& name) {
    size_t count = 0;
    // The search resumes one byte past each hit, so nested elements of the same name are counted
    // too.
    for (size_t p = xml.find("<" + name); p != std::string::npos; p = xml.find("<" + name, p + 1)) {
        // The byte after the name must end it: looking for "g", "<g>" and "<g " count, "<glyph"
        // does not. A name that ends the text gives '\0' and is not counted.
        const char next = p + 1 + name.size() < xml.size() ? xml[p + 1 + name.size()] : '\0';
        count += next == ' ' || next == '>' || next == '/' ? 1 : 0;
    }
    return count;
}

// One forward pass: i is the read position that the helpers below share and move, and `open`
// stacks the elements not yet closed. The first problem found ends the check.
inline std::string xmlProblem(const std::string& xml) {
    size_t i = 0;
    // The position is read when fail is called, so it tells where the scan stood, not where the
    // faulty part began: "<a></b>" gives byte 6, behind the "b".
    auto fail = [&](const std::string& what) { return what + " at byte " + std::to_string(i); };
    auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
               c == '.';
    };
    // Gives "" and leaves i alone when no name character stands there; callers take that as a
    // missing name.
    auto name = [&]() {
        const size_t start = i;
        while (i < xml.size() && nameChar(xml[i])) {
            ++i;
        }
        return xml.substr(start, i - start);
    };
    auto space = [&]() {
        while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) {
            ++i;
        }
    };
    // An entity reference at i, which holds '&'.
    auto entity = [&]() {
        // Without a ';' i stays on the '&'; otherwise it moves behind the ';' even when the
        // reference is refused.
        const size_t end = xml.find(';', i);
        if (end == std::string::npos) {
            return false;
        }
        const std::string body = xml.substr(i + 1, end - i - 1);
        static const std::set<std::string> kNamed = {"amp", "lt", "gt", "quot", "apos"};
        bool ok = kNamed.count(body) > 0;
        // "&#x41;" has the body "#x41", so hex digits "41"; "&#65;" has decimal digits "65".
        // "&#x;" leaves no digits and is refused.
        if (!ok && body.size() > 1 && body[0] == '#') {
            const bool hex = body[1] == 'x';
            const std::string digits = body.substr(hex ? 2 : 1);
            ok = !digits.empty();
            for (char c : digits) {
                ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(c))
                                : std::isdigit(static_cast<unsigned char>(c)));
            }
        }
        i = end + 1;
        return ok;
    };
    // The cast keeps the bytes of UTF-8 characters, 0x80 and up, from comparing as negative where
    // char is signed.
    auto allowed = [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r';
    };
    // A declaration is taken only at byte 0, and its content is skipped unchecked.
    if (xml.compare(0, 5, "<?xml") == 0) {
        const size_t end = xml.find("?>");
        if (end == std::string::npos) {
            return fail("unterminated declaration");
        }
        i = end + 2;
    }
    std::vector<std::string> open;
    bool rootSeen = false;
    while (i < xml.size()) {
        const char c = xml[i];
        if (!allowed(c)) {
            return fail("control character");
        }
        if (c == '&') {
            if (open.empty() || !entity()) {
                return fail("bad entity");
            }
            // entity() has already moved i past the reference.
            continue;
        }
        if (c != '<') {
            if (open.empty() && !std::isspace(static_cast<unsigned char>(c))) {
                return fail("text outside the root element");
            }
            ++i;
            continue;
        }
        ++i;
        if (i < xml.size() && xml[i] == '/') {
            ++i;
            const std::string closing = name();
            space();
            // The empty test must come first: back() on an empty stack is undefined.
            if (open.empty() || closing != open.back() || i >= xml.size() || xml[i] != '>') {
                return fail("mismatched end tag </" + closing + ">");
            }
            open.pop_back();
            ++i;
            continue;
        }
        // An empty stack after a root was seen means the root is closed, so "<a/><b/>" is refused
        // here.
        if (open.empty() && rootSeen) {
            return fail("second root element");
        }
        const std::string element = name();
        if (element.empty()) {
            return fail("bad tag");
        }
        std::set<std::string> attributes;
        for (;;) {
            // Where the previous name or value ended. If the next attribute name starts right
            // here, no space separates them: in `<a x="1"y="2">` both are byte 8, which is
            // refused.
            const size_t before = i;
            space();
            if (i >= xml.size()) {
                return fail("unterminated tag <" + element + ">");
            }
            if (xml[i] == '>' || xml.compare(i, 2, "/>") == 0) {
                break;
            }
            const std::string attribute = name();
            if (attribute.empty() || before == i - attribute.size() ||
                !attributes.insert(attribute).second) {
                return fail("bad or repeated attribute in <" + element + ">");
            }
            space();
            if (i >= xml.size() || xml[i] != '=') {
                return fail("attribute without a value");
            }
            ++i;
            space();
            const char quote = i < xml.size() ? xml[i] : '\0';
            if (quote != '"' && quote != '\'') {
                return fail("unquoted attribute");
            }
            // No step in the loop header, because entity() moves i itself. The other kind of quote
            // may stand inside the value.
            for (++i; i < xml.size() && xml[i] != quote;) {
                if (xml[i] == '<' || !allowed(xml[i])) {
                    return fail("bad character in an attribute");
                }
                if (xml[i] == '&') {
                    if (!entity()) {
                        return fail("bad entity in an attribute");
                    }
                } else {
                    ++i;
                }
            }
            if (i >= xml.size()) {
                return fail("unterminated attribute");
            }
            ++i;
        }
        rootSeen = true;
        // The attribute loop breaks only at ">" or "/>", so a '/' here is an empty element, which
        // never goes on the stack.
        if (xml[i] == '/') {
            i += 2;
        } else {
            open.push_back(element);
            ++i;
        }
    }
    if (!open.empty()) {
        return fail("<" + open.back() + "> not closed");
    }
    // Reached without a root when the document is empty, only whitespace or only a declaration.
    return rootSeen ? std::string() : fail("no root element");
}

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_XML_CHECK_H
