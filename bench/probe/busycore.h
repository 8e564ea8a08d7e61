#pragma once

#include <memory>

class QProcess;

// A second copy of this program that does nothing but spin, so that one core
// is busy while the clients are measured.
class TBusyCore final
{
public:
    TBusyCore();
    ~TBusyCore(); // kills the spinner
    TBusyCore(const TBusyCore &) = delete;
    TBusyCore &operator=(const TBusyCore &) = delete;

    bool Running() const;

    // True when this process was started as the spinner.
    static bool IsSpinner(int argc, char *argv[]);
    [[noreturn]] static void Spin();

private:
    std::unique_ptr<QProcess> Spinner;
};
