// SPDX-License-Identifier: Apache-2.0
// utilPropertyGet of the host stand-in: a fixed table of key/value pairs, seeded at load from
// the file named by FSC_PROPERTIES and changed by tests and tools.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "UtilPlatform.h"
#include "fsc_host/HostPlatform.h"

namespace {

constexpr int kMaxProperties = 64;
constexpr size_t kMaxKey = 128;                      // key buffer, NUL included
constexpr size_t kMaxValue = kUtilPropertyValueMax;  // value buffer, NUL included

struct Property {
    bool used;
    char key[kMaxKey];
    char value[kMaxValue];
};

Property gTable[kMaxProperties];
// Every used slot lies below this one, so that a read looks at the few slots in use and not at
// the whole table: the library reads seven properties at every AF update with debug lines on.
int gEnd = 0;

// Lowers gEnd past the free slots at its top.
void shrinkEnd() {
    while (gEnd > 0 && !gTable[gEnd - 1].used) {
        --gEnd;
    }
}

// Whether a property was set, and if not why; the loader names the reason per line.
enum class SetResult { kSet, kNotKeyValue, kKeyTooLong, kValueTooLong, kTableFull };

Property* find(const char* key) {
    for (int i = 0; i < gEnd; ++i) {
        Property& property = gTable[i];
        if (property.used && strcmp(property.key, key) == 0) {
            return &property;
        }
    }
    return nullptr;
}

Property* freeSlot() {
    for (Property& candidate : gTable) {
        if (!candidate.used) {
            return &candidate;
        }
    }
    return nullptr;
}

// Sets or replaces a property; a key already in the table is replaced even when it is full.
SetResult setProperty(const char* key, const char* value) {
    if (strlen(key) >= kMaxKey) {
        return SetResult::kKeyTooLong;
    }
    if (strlen(value) >= kMaxValue) {
        return SetResult::kValueTooLong;
    }
    Property* property = find(key);
    if (property == nullptr) {
        property = freeSlot();
    }
    if (property == nullptr) {
        return SetResult::kTableFull;
    }
    property->used = true;
    const int slot = static_cast<int>(property - gTable);
    gEnd = slot >= gEnd ? slot + 1 : gEnd;
    strcpy(property->key, key);
    strcpy(property->value, value);
    return SetResult::kSet;
}

// Trims blanks at both ends of [begin, end) in place and returns the new begin.
char* trim(char* begin, char* end) {
    while (begin < end && isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    while (end > begin && isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    *end = '\0';
    return begin;
}

// Sets the property of one trimmed, non-empty, non-comment line.
SetResult loadLine(char* text) {
    char* equals = strchr(text, '=');
    if (equals == nullptr || equals == text) {
        return SetResult::kNotKeyValue;  // no '=', or nothing before it
    }
    char* key = trim(text, equals);
    char* valueStart = equals + 1;
    char* value = trim(valueStart, valueStart + strlen(valueStart));
    return setProperty(key, value);
}

// One warning for a skipped line, with the reason.
void reportSkipped(const char* path, int lineNumber, SetResult result) {
    fprintf(stderr, "fsc host: %s:%d: ", path, lineNumber);
    if (result == SetResult::kNotKeyValue) {
        fprintf(stderr, "not a key=value line");
    } else if (result == SetResult::kKeyTooLong) {
        fprintf(stderr, "key longer than %zu bytes", kMaxKey - 1);
    } else if (result == SetResult::kValueTooLong) {
        fprintf(stderr, "value longer than %zu bytes", kMaxValue - 1);
    } else {
        fprintf(stderr, "table full (%d properties)", kMaxProperties);
    }
    fprintf(stderr, ", line skipped\n");
}

void reportUnreadable(const char* path, int error) {
    fprintf(stderr, "fsc host: cannot read properties file %s: %s\n", path, strerror(error));
}

__attribute__((constructor)) void seedFromEnvironment() {
    const char* path = getenv("FSC_PROPERTIES");
    if (path != nullptr && path[0] != '\0') {
        fscHostLoadProperties(path);  // reports an unreadable file itself
    }
}

}  // namespace

extern "C" {

int utilPropertyGet(const char* key, char* value) {
    const Property* property = find(key);
    if (property == nullptr) {
        return 0;
    }
    // At most 91 bytes, always NUL-terminated within the 92-byte buffer.
    const size_t length = strnlen(property->value, kMaxValue - 1);
    memcpy(value, property->value, length);
    value[length] = '\0';
    return static_cast<int>(length);
}

int fscHostSetProperty(const char* key, const char* value) {
    return setProperty(key, value) == SetResult::kSet ? 1 : 0;
}

void fscHostClearProperty(const char* key) {
    Property* property = find(key);
    if (property != nullptr) {
        property->used = false;
        shrinkEnd();
    }
}

void fscHostClearProperties() {
    for (Property& property : gTable) {
        property.used = false;
    }
    gEnd = 0;
}

int fscHostLoadProperties(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        reportUnreadable(path, errno);
        return -1;
    }
    // A directory opens for reading on Linux and then fails on the first read.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        reportUnreadable(path, EISDIR);
        return -1;
    }
    int count = 0;
    int lineNumber = 0;
    // Whole lines of any length: a long comment stays one comment, whatever its tail holds.
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        ++lineNumber;
        char* text = trim(line, line + length);
        if (text[0] == '\0' || text[0] == '#') {
            continue;
        }
        const SetResult result = loadLine(text);
        if (result != SetResult::kSet) {
            reportSkipped(path, lineNumber, result);
            continue;
        }
        ++count;
    }
    const int readError = ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    free(line);
    fclose(file);
    if (readError != 0) {
        reportUnreadable(path, readError);
        return -1;
    }
    return count;
}
}
