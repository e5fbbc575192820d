// utilPropertyGet of the host stand-in: a fixed table of key/value pairs, seeded at load from
// the file named by FSC_PROPERTIES and changed by tests and tools.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "UtilPlatform.h"
#include "fsc_host/HostPlatform.h"

namespace {

constexpr int kMaxProperties = 64;
constexpr size_t kMaxKey = 128;                      // key buffer, NUL included
constexpr size_t kMaxValue = kUtilPropertyValueMax;  // value buffer, NUL included
constexpr size_t kMaxFileLine = 512;

struct Property {
    bool used;
    char key[kMaxKey];
    char value[kMaxValue];
};

Property gTable[kMaxProperties];

Property* find(const char* key) {
    for (Property& property : gTable) {
        if (property.used && strcmp(property.key, key) == 0) {
            return &property;
        }
    }
    return nullptr;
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

__attribute__((constructor)) void seedFromEnvironment() {
    const char* path = getenv("FSC_PROPERTIES");
    if (path != nullptr && path[0] != '\0' && fscHostLoadProperties(path) < 0) {
        fprintf(stderr, "fsc host: cannot open FSC_PROPERTIES file %s\n", path);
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
    if (strlen(key) >= kMaxKey || strlen(value) >= kMaxValue) {
        return 0;
    }
    Property* property = find(key);
    if (property == nullptr) {
        for (Property& candidate : gTable) {
            if (!candidate.used) {
                property = &candidate;
                break;
            }
        }
    }
    if (property == nullptr) {
        return 0;
    }
    property->used = true;
    strcpy(property->key, key);
    strcpy(property->value, value);
    return 1;
}

void fscHostClearProperty(const char* key) {
    Property* property = find(key);
    if (property != nullptr) {
        property->used = false;
    }
}

void fscHostClearProperties() {
    for (Property& property : gTable) {
        property.used = false;
    }
}

int fscHostLoadProperties(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return -1;
    }
    int count = 0;
    int lineNumber = 0;
    char line[kMaxFileLine];
    while (fgets(line, sizeof(line), file) != nullptr) {
        ++lineNumber;
        char* text = trim(line, line + strlen(line));
        if (text[0] == '\0' || text[0] == '#') {
            continue;
        }
        char* equals = strchr(text, '=');
        char* key = equals != nullptr ? trim(text, equals) : text;
        char* value = equals != nullptr ? trim(equals + 1, equals + 1 + strlen(equals + 1)) : text;
        if (equals == nullptr || key[0] == '\0' || !fscHostSetProperty(key, value)) {
            fprintf(stderr, "fsc host: %s:%d: malformed property line skipped\n", path, lineNumber);
            continue;
        }
        ++count;
    }
    fclose(file);
    return count;
}
}
