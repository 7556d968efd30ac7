#pragma once
// A small reader of the Value Change Dumps that VcdTrace writes (IEEE 1364
// subset: one scope, real and vector variables, #t timestamps, $dumpvars,
// $comment), for tests and checks. It refuses what a viewer would refuse:
// unknown identifiers, timestamps that go back, a missing header.
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct VcdVariable {
    std::string type;  // "real" or "wire"
    int width = 0;
    std::string identifier;
};

struct VcdChange {
    std::uint64_t time_ns = 0;
    double value = 0.0;  // a real, or a vector's bits as a number
};

class VcdFile {
public:
    // The file, or what is wrong with it.
    static std::variant<VcdFile, std::string> parse(std::istream& in);

    const std::string& timescale() const { return m_timescale; }
    const std::map<std::string, VcdVariable>& variables() const { return m_variables; }
    // One variable's values in time order, the first at #0; empty for an unknown name.
    const std::vector<VcdChange>& changes(std::string_view name) const;
    // The value a variable has at a time.
    std::optional<double> value_at(std::string_view name, std::uint64_t time_ns) const;
    std::uint64_t last_time_ns() const { return m_last_time_ns; }
    const std::vector<std::string>& comments() const { return m_comments; }

private:
    std::string m_timescale;
    std::map<std::string, VcdVariable> m_variables;            // by name
    std::map<std::string, std::string, std::less<>> m_names;   // identifier -> name
    std::map<std::string, std::vector<VcdChange>, std::less<>> m_changes;  // by name
    std::uint64_t m_last_time_ns = 0;
    std::vector<std::string> m_comments;
};
