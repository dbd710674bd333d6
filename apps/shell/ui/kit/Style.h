#pragma once

// Typefaces and the device the layout rules read. The faces are chosen by family (DejaVu Sans,
// its bold for the medium face) so that text measures the same on every machine.

#include <QFont>
#include <QSizeF>
#include <QStringList>

namespace ZORBEL
{

QFont regularFont(double pointSize);
QFont mediumFont(double pointSize);

enum EIdiom : int
{
    IDIOM_PHONE = 0,
    IDIOM_TABLET = 1,
};

struct DeviceProfile
{
    static constexpr double STATUS_BAR_HEIGHT = 20.0;

    QSizeF size{375, 667};
    double scale = 1.0;
    EIdiom idiom = IDIOM_PHONE;

    // "--device 5s|6|6plus|tablet" and "--scale N" among the arguments; other arguments are left
    // alone. Returns false with error set for an unknown device or a scale outside 1 to 4.
    static bool fromArguments(const QStringList& arguments, DeviceProfile& profile, QString* error = nullptr);
};

} // namespace ZORBEL
