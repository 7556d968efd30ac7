/*
 * Reads a value change dump as whitespace-separated words, in two stages that share one stream.
 * The first loop collects variables, timescale and comments until $enddefinitions; the second
 * appends value changes under the current timestamp, finding each variable by the identifier the
 * first stage registered. Any problem ends parsing at once with a message in place of the file.
 * The lookups rely on what parse has established: changes lie in time order and each variable
 * starts at 0.
 */
#include "testing/vcd_reader.h"

#include <charconv>

namespace {

// The words up to "$end", joined by blanks.
std::optional<std::string> words_to_end(std::istream& in) {
    // Reading by words folds line breaks and runs of blanks into one blank. The closing $end is
    // consumed, and a stream that ends before it gives no value.
    std::string word;
    std::string text;
    while (in >> word) {
        if (word == "$end") return text;
        if (!text.empty()) text += ' ';
        text += word;
    }
    return std::nullopt;
}

// Reads the most significant bit first: "101" goes 1, 2, 5. Any other digit, such as x or z,
// yields no value, which parse reports as a bad value.
std::optional<double> vector_value(std::string_view bits) {
    double value = 0.0;
    for (const char bit : bits) {
        if (bit != '0' && bit != '1') return std::nullopt;
        value = value * 2.0 + (bit == '1' ? 1.0 : 0.0);
    }
    return value;
}

}  // namespace

std::variant<VcdFile, std::string> VcdFile::parse(std::istream& in) {
    VcdFile file;
    std::string word;
    bool definitions_ended = false;
    while (!definitions_ended && in >> word) {
        if (word == "$var") {
            VcdVariable variable;
            std::string name;
            if (!(in >> variable.type >> variable.width >> variable.identifier >> name)) return "a $var is cut short";
            // Also consumes the $end; the range itself is dropped, so lookups use the bare name.
            const auto rest = words_to_end(in);  // a range such as [11:0]
            if (!rest) return "a $var has no $end";
            if (variable.type != "real" && variable.type != "wire") return "unknown variable type " + variable.type;
            if (file.m_names.count(variable.identifier)) return "identifier " + variable.identifier + " used twice";
            file.m_names[variable.identifier] = name;
            file.m_variables[name] = variable;
            // Creates an empty list, so a variable that never gets a value is still found by the
            // final check.
            file.m_changes[name];
        } else if (word == "$timescale") {
            const auto text = words_to_end(in);
            if (!text) return "$timescale has no $end";
            file.m_timescale = *text;
        } else if (word == "$enddefinitions") {
            if (!words_to_end(in)) return "$enddefinitions has no $end";
            definitions_ended = true;
        } else if (word == "$comment") {
            const auto text = words_to_end(in);
            if (!text) return "a $comment has no $end";
            file.m_comments.push_back(*text);
        } else if (word[0] == '$') {
            // Other sections, such as $scope, are skipped together with their contents.
            if (!words_to_end(in)) return word + " has no $end";
        } else {
            return "unexpected '" + word + "' among the definitions";
        }
    }
    if (!definitions_ended) return "no $enddefinitions";
    if (file.m_variables.empty()) return "no variables";

    std::optional<std::uint64_t> time;
    // Returns an error text, or nothing once the change is stored under the variable's name at the
    // current time.
    auto record = [&](std::string_view identifier, double value) -> std::optional<std::string> {
        if (!time) return "a value before the first timestamp";
        const auto name = file.m_names.find(identifier);
        if (name == file.m_names.end()) return "unknown identifier " + std::string(identifier);
        file.m_changes[name->second].push_back(VcdChange{*time, value});
        return std::nullopt;
    };
    while (in >> word) {
        std::optional<std::string> error;
        if (word[0] == '#') {
            std::uint64_t t = 0;
            const auto result = std::from_chars(word.data() + 1, word.data() + word.size(), t);
            // The end pointer must reach the word's end, otherwise "#12x" would pass as 12.
            if (result.ec != std::errc{} || result.ptr != word.data() + word.size()) return "bad timestamp " + word;
            // An equal timestamp is accepted, and its changes follow the earlier ones.
            if (time && t < *time) return "timestamp " + word + " goes back";
            time = t;
            file.m_last_time_ns = t;
        } else if (word == "$comment") {
            const auto text = words_to_end(in);
            if (!text) return "a $comment has no $end";
            file.m_comments.push_back(*text);
        } else if (word == "$dumpvars" || word == "$end") {
            // The values in between are value changes like any other.
        } else if (word[0] == 'r' || word[0] == 'b') {
            // Reals and vectors carry their identifier in the next word, while a scalar has it
            // attached: "1!" sets "!" to 1.
            std::string identifier;
            if (!(in >> identifier)) return "a value without identifier";
            std::optional<double> value;
            if (word[0] == 'r') {
                double real = 0.0;
                const auto result = std::from_chars(word.data() + 1, word.data() + word.size(), real);
                if (result.ec == std::errc{} && result.ptr == word.data() + word.size()) value = real;
            } else {
                value = vector_value(std::string_view(word).substr(1));
            }
            if (!value) return "bad value " + word;
            error = record(identifier, *value);
        } else if (word[0] == '0' || word[0] == '1') {
            error = record(std::string_view(word).substr(1), word[0] == '1' ? 1.0 : 0.0);
        } else {
            return "unexpected '" + word + "'";
        }
        if (error) return *error;
    }
    // Timestamps never decrease, so looking at the first change is enough.
    for (const auto& [name, changes] : file.m_changes) {
        if (changes.empty() || changes.front().time_ns != 0) return name + " has no value at #0";
    }
    return file;
}

const std::vector<VcdChange>& VcdFile::changes(std::string_view name) const {
    // Static, so the returned reference stays valid for an unknown name.
    static const std::vector<VcdChange> none;
    const auto found = m_changes.find(name);
    return found == m_changes.end() ? none : found->second;
}

// The last change at or before the time wins: with 1 at 0 and 0 at 50, time 49 gives 1 and time 50
// gives 0.
std::optional<double> VcdFile::value_at(std::string_view name, std::uint64_t time_ns) const {
    std::optional<double> value;
    for (const VcdChange& change : changes(name)) {
        if (change.time_ns > time_ns) break;
        value = change.value;
    }
    return value;
}
