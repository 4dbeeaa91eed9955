#pragma once
// A figure beside the target it is held to, with the word "meets" or
// "misses"; every verdict is kept for the summary at the end of the run.

#include <cstdio>
#include <string>
#include <vector>

class Targets {
public:
    enum class Bound { AtMost, AtLeast };

    // Prints "<row> <figure> <value><unit> (target <= <limit><unit>: meets)".
    void check(const std::string& row, const std::string& figure, double value, Bound bound, double limit,
               const char* unit = " x")
    {
        const bool meets = bound == Bound::AtMost ? value <= limit : value >= limit;
        char line[512];
        std::snprintf(line, sizeof line, "%s %s %.2f%s (target %s %.2f%s: %s)", row.c_str(), figure.c_str(), value,
                      unit, bound == Bound::AtMost ? "<=" : ">=", limit, unit, meets ? "meets" : "misses");
        std::printf("%s\n", line);
        std::fflush(stdout);
        verdicts_.push_back({line, meets});
    }

    void printSummary() const
    {
        int missed = 0;
        for (const Verdict& verdict : verdicts_)
            missed += verdict.meets ? 0 : 1;
        std::printf("\nTargets: %d of %zu met\n", int(verdicts_.size()) - missed, verdicts_.size());
        for (const Verdict& verdict : verdicts_)
            std::printf("%s\n", verdict.line.c_str());
        std::fflush(stdout);
    }

private:
    struct Verdict {
        std::string line;
        bool meets;
    };
    std::vector<Verdict> verdicts_;
};
