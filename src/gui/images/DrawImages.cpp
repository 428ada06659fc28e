// Draws the program's two pictures: icon 128 (a grey integrated-circuit chip
// with an orange lightning bolt, 32 x 32, 256 colours) and bitmap 129 (the
// 55 x 40 logo, 24 bits per pixel). The PNG files it writes are committed;
// run it again only to change the artwork:
//   cmake --build <build> --target korvex_draw_images && <build>/src/gui/korvex_draw_images src/gui/images
// With --icon SIZE FILE it draws the same icon smoothly at SIZE x SIZE pixels for
// the desktop's icon theme; the build does that for the installed icons.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const QColor kChipBody(0x6B, 0x6E, 0x73);
const QColor kChipEdge(0x3A, 0x3C, 0x40);
const QColor kPin(0xC8, 0xCB, 0xD0);
const QColor kBolt(0xFF, 0x8C, 0x00);
const QColor kBoltEdge(0xB0, 0x4A, 0x00);

// A DIP package: body with a notch, nPins pins down each long side.
void DrawChip(QPainter& painter, const QRectF& rcBody, int nPins, qreal dPinLength)
{
    const qreal dPitch = rcBody.height() / nPins;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPin);
    for (int i = 0; i < nPins; ++i)
    {
        const qreal y = rcBody.top() + dPitch * (i + 0.25);
        painter.drawRect(QRectF(rcBody.left() - dPinLength, y, dPinLength, dPitch * 0.5));
        painter.drawRect(QRectF(rcBody.right(), y, dPinLength, dPitch * 0.5));
    }
    painter.setPen(QPen(kChipEdge, 1));
    painter.setBrush(kChipBody);
    painter.drawRoundedRect(rcBody, 1.5, 1.5);
    const qreal dNotch = rcBody.width() / 5;
    painter.setBrush(kChipEdge);
    painter.drawChord(QRectF(rcBody.center().x() - dNotch / 2, rcBody.top() - dNotch / 2, dNotch, dNotch), 180 * 16,
                      180 * 16);
}

void DrawBolt(QPainter& painter, const QRectF& rc)
{
    const auto at = [&rc](qreal x, qreal y) { return QPointF(rc.left() + x * rc.width(), rc.top() + y * rc.height()); };
    const QPolygonF bolt{at(0.62, 0.0), at(0.12, 0.56), at(0.45, 0.56), at(0.30, 1.0),
                         at(0.88, 0.40), at(0.55, 0.40), at(0.78, 0.0)};
    painter.setPen(QPen(kBoltEdge, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kBolt);
    painter.drawPolygon(bolt);
}

constexpr int kIconSize = 32;

void PaintIcon(QPainter& painter)
{
    DrawChip(painter, QRectF(9.5, 3.5, 13, 25), 6, 4);
    DrawBolt(painter, QRectF(6, 4, 20, 24));
}

QImage DrawIcon()
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Hard edges: a handful of colours that fit a 256-colour palette exactly.
    QPainter painter(&image);
    PaintIcon(painter);
    painter.end();
    QList<QRgb> palette;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!palette.contains(image.pixel(x, y)))
                palette.append(image.pixel(x, y));
    return image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdAlphaDither | Qt::AvoidDither);
}

QImage DrawIconAt(int nSize)
{
    QImage image(nSize, nSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(qreal(nSize) / kIconSize, qreal(nSize) / kIconSize);
    PaintIcon(painter);
    painter.end();
    return image;
}

QImage DrawLogo()
{
    QImage image(55, 40, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 40);
    gradient.setColorAt(0, QColor(0x1F, 0x3A, 0x68));
    gradient.setColorAt(1, QColor(0x0B, 0x16, 0x2C));
    painter.fillRect(image.rect(), gradient);
    // The four cable lines running into the chip.
    painter.setPen(QPen(QColor(0x5F, 0xC8, 0x7A), 1));
    for (int i = 0; i < 4; ++i)
        painter.drawLine(QPointF(2, 9.5 + 7 * i), QPointF(14, 9.5 + 7 * i));
    DrawChip(painter, QRectF(20.5, 5.5, 16, 29), 7, 4);
    DrawBolt(painter, QRectF(31, 3, 21, 34));
    painter.end();
    return image;
}
}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--icon") == 0)
    {
        const int nSize = std::atoi(argv[2]);
        if (nSize < 16 || nSize > 1024)
        {
            std::fprintf(stderr, "%s: the icon size must be 16 to 1024 pixels, not %s\n", argv[0], argv[2]);
            return 2;
        }
        if (DrawIconAt(nSize).save(QString::fromLocal8Bit(argv[3])))
            return 0;
        std::fprintf(stderr, "%s: cannot write the icon %s\n", argv[0], argv[3]);
        return 1;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY | --icon SIZE FILE\n", argv[0]);
        return 2;
    }
    const QString strDir = QString::fromLocal8Bit(argv[1]);
    const bool bSaved = DrawIcon().save(strDir + QStringLiteral("/icon128.png")) &&
                        DrawLogo().save(strDir + QStringLiteral("/bitmap129.png"));
    if (!bSaved)
        std::fprintf(stderr, "%s: cannot write the images into %s\n", argv[0], argv[1]);
    return bSaved ? 0 : 1;
}
