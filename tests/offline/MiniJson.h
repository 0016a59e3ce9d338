// A strict little JSON reader for tests that check what the program prints: objects, arrays,
// strings (with \" \\ \/ \b \f \n \r \t and \u00XX escapes), numbers, true, false and null.
// parseJson fails on anything else, on trailing text, and on a duplicated key.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dp::test {

// Recursive-descent parsing of one JSON text into a tree of values. parseJson builds a parser over
// the text; its value method looks at the next character, picks the reader for that kind and calls
// itself for the contents of arrays and objects. The readers share one position that moves forward
// as text is accepted, and a false from one of them passes straight up and ends the parse. The
// tree may then be partly filled, so it is only meaningful after true.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // Null for a missing key, and also for a value that is not an object, since its members stay
    // empty. The pointer refers into this value's own map.
    const JsonValue* find(const std::string& key) const {
        const auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : s(text) {}

    // Works once per parser, as the position is not reset. `out` should be a fresh value: strings
    // and items are appended, and keys already present count as duplicates.
    bool parse(JsonValue& out) {
        if (!value(out)) return false;
        space();
        return at == s.size();
    }

  private:
    void space() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
            ++at;
    }
    // Moves on only when the whole word matches, so the caller can try one word after another from
    // the same place. What follows is left to the caller: in "truex" the x fails as trailing text.
    bool literal(const char* word) {
        const std::string w(word);
        if (s.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    bool string(std::string& out) {
        if (at >= s.size() || s[at] != '"') return false;
        ++at;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (at >= s.size()) return false;
                const char e = s[at++];
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    c = e;
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u': {
                    if (at + 4 > s.size()) return false;
                    const std::string hex = s.substr(at, 4);
                    char* end = nullptr;
                    const long code = std::strtol(hex.c_str(), &end, 16);
                    if (*end != '\0' || code > 0xFF) return false;
                    c = char(code);
                    at += 4;
                    break;
                }
                default:
                    return false;
                }
            }
            out += c;
        }
        // The loop also ends when the text runs out, which means the closing quote is missing.
        if (at >= s.size()) return false;
        ++at;
        return true;
    }
    // Collects the longest run of number characters, then lets strtod judge it: "1-2" is taken
    // whole, strtod stops at the second '-', and the leftover makes it fail.
    bool number(double& out) {
        const std::size_t start = at;
        if (at < s.size() && s[at] == '-') ++at;
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
        while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '.' ||
                                 s[at] == 'e' || s[at] == 'E' || s[at] == '+' || s[at] == '-'))
            ++at;
        const std::string text = s.substr(start, at - start);
        char* end = nullptr;
        out = std::strtod(text.c_str(), &end);
        return *end == '\0';
    }
    bool value(JsonValue& out) {
        space();
        if (at >= s.size()) return false;
        const char c = s[at];
        if (c == '{') {
            out.kind = JsonValue::Kind::Object;
            ++at;
            space();
            if (at < s.size() && s[at] == '}') return ++at, true;
            for (;;) {
                space();
                std::string key;
                // The duplicate test must come before members[key] below, which creates the entry.
                // After a comma a key is required, so {"a":1,} fails here.
                if (!string(key) || out.members.count(key)) return false;
                space();
                if (at >= s.size() || s[at++] != ':') return false;
                if (!value(out.members[key])) return false;
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return false;
            }
        }
        if (c == '[') {
            out.kind = JsonValue::Kind::Array;
            ++at;
            space();
            if (at < s.size() && s[at] == ']') return ++at, true;
            for (;;) {
                out.items.emplace_back();
                // The reference to the last item stays valid during the call, because nested
                // arrays grow their own items and not this vector.
                if (!value(out.items.back())) return false;
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return false;
            }
        }
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return string(out.text);
        }
        if (literal("true")) return out.kind = JsonValue::Kind::Bool, out.boolean = true, true;
        if (literal("false")) return out.kind = JsonValue::Kind::Bool, true;
        if (literal("null")) return out.kind = JsonValue::Kind::Null, true;
        // Whatever matched nothing above ends up here, and number refuses it unless it starts with
        // a digit or a minus and a digit.
        out.kind = JsonValue::Kind::Number;
        return number(out.number);
    }

    // A reference, not a copy: the text has to outlive the parser.
    const std::string& s;
    std::size_t at = 0;
};

inline bool parseJson(const std::string& text, JsonValue& out) {
    return JsonParser(text).parse(out);
}

} // namespace dp::test
