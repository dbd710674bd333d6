/*
 * Builds the shell's two typefaces and reads the device options from the command line. regularFont
 * and mediumFont both use DejaVu Sans at the given point size, at normal and bold weight.
 * fromArguments walks the argument list once and fills a DeviceProfile from any --device and
 * --scale options it finds. It stops at the first bad option, so fields set by earlier options
 * stay set when it returns false.
 */
#include "shell/ui/kit/Style.h"

namespace ZORBEL
{

QFont regularFont(double pointSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

QFont mediumFont(double pointSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

bool DeviceProfile::fromArguments(const QStringList& arguments, DeviceProfile& profile, QString* error)
{
    // Every argument is scanned, so a repeated option ends with the value of its last use.
    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& argument = arguments[i];
        if (argument != QLatin1String("--device") && argument != QLatin1String("--scale"))
        {
            continue;
        }
        // An option given as the last argument has no value to read.
        if (i + 1 >= arguments.size())
        {
            if (error)
            {
                *error = argument + QStringLiteral(" needs a value");
            }
            return false;
        }
        // The pre-increment consumes the value, so the next pass does not read it as an option.
        const QString value = arguments[++i];
        if (argument == QLatin1String("--scale"))
        {
            bool ok = false;
            const double scale = value.toDouble(&ok);
            // Both ends are inclusive: "1" and "2.5" are accepted, while "0.5", "5" and "abc" are
            // rejected.
            if (!ok || scale < 1.0 || scale > 4.0)
            {
                if (error)
                {
                    *error = QStringLiteral("--scale must be a number from 1 to 4, not \"%1\"").arg(value);
                }
                return false;
            }
            profile.scale = scale;
            continue;
        }
        // The sizes are in points; each device also sets the idiom the layout rules read.
        if (value == QLatin1String("5s"))
        {
            profile.size = {320, 568};
            profile.idiom = IDIOM_PHONE;
        }
        else if (value == QLatin1String("6"))
        {
            profile.size = {375, 667};
            profile.idiom = IDIOM_PHONE;
        }
        else if (value == QLatin1String("6plus"))
        {
            profile.size = {414, 736};
            profile.idiom = IDIOM_PHONE;
        }
        else if (value == QLatin1String("tablet"))
        {
            profile.size = {768, 1024};
            profile.idiom = IDIOM_TABLET;
        }
        else
        {
            if (error)
            {
                *error = QStringLiteral("unknown --device \"%1\" (5s, 6, 6plus or tablet)").arg(value);
            }
            return false;
        }
    }
    return true;
}

} // namespace ZORBEL
