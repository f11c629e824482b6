/*
 * Draws one SVG picture in a single tint. The constructor picks the source: an empty address gives
 * the fallback, a text without a web scheme a shipped asset, and a web address its cached file or
 * else a spinner while a detached fetch runs. Each outcome sets m_shown and leaves at most one of
 * m_svg and m_file filled, and paintEvent draws whichever that is. A source that cannot be read
 * ends in the fallback.
 */
#include "ui/device/sidebar_menu_icon.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include "core/api/image_cache_manager.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/util/web_address.h"
#include "ui/device/device_panel_icon.h"
#include "ui/images/checked_picture.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/title_bar_icon.h"

namespace {
constexpr int kSpinnerSize = 14;
const QString kFallbackIcon = QStringLiteral("device/menu_image.svg");

// Goes by name and existence alone; whether the content is an SVG is settled in showCachedFile.
bool isSvgFile(const QString& path) {
  return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) && QFileInfo::exists(path);
}
}  // namespace

SidebarMenuIcon::SidebarMenuIcon(ImageCacheManager& images, const QString& url, const QColor& tint, int iconSize,
                                 QWidget* parent)
    : QWidget(parent), m_url(url), m_tint(tint), m_iconSize(iconSize) {
  setObjectName(QStringLiteral("menuIcon"));
  setFixedSize(iconSize, iconSize);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (url.isEmpty()) {
    consoleLine(QStringLiteral("SVG URL is empty"));
    _buildFallbackIcon();
    return;
  }
  if (!_isValidUrl(url)) {
    // Shipped pictures are resources; "assets/…" names them.
    showFile(devicePanelAsset(url));
    return;
  }
  const std::optional<QString> cached = images.getCachedFilePath(url);
  // A hit is drawn at once, without a spinner. A cached path that fails this test takes the same
  // way as an uncached address, through the fetch.
  if (cached && isSvgFile(*cached)) {
    showCachedFile(*cached);
    return;
  }
  _buildLoadingIcon();
  detachTask(this, "SidebarMenuIcon::fetch", fetch(images, QPointer<SidebarMenuIcon>(this), url));
}

bool SidebarMenuIcon::_isValidUrl(const QString& text) {
  return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// Static, with the address by value and the icon as a QPointer: the coroutine may resume after the
// constructor's arguments, or the widget itself, are gone.
QCoro::Task<void> SidebarMenuIcon::fetch(ImageCacheManager& images, QPointer<SidebarMenuIcon> icon, QString url) {
  const QString path = co_await images.getImagePath(url);
  if (!icon) co_return;
  if (!path.isEmpty() && path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    icon->showCachedFile(path);
  } else {
    icon->_buildFallbackIcon();
  }
}

void SidebarMenuIcon::setTint(const QColor& tint) {
  if (tint == m_tint) return;
  m_tint = tint;
  // The spinner takes its colour when built, so it is replaced; a picture is tinted in paintEvent
  // and needs only the repaint.
  if (m_spinner) {
    delete m_spinner;
    m_spinner = nullptr;
    _buildLoadingIcon();
  }
  update();
}

void SidebarMenuIcon::showFile(const QString& path) {
  // This renderer only tests the file; paintEvent draws it later from m_file.
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) {
    consoleLine(QStringLiteral("SVG loading failed: ") + web_address::shown(m_url) +
                QStringLiteral(" - not a readable SVG: ") + path);
    _buildFallbackIcon();
    return;
  }
  delete m_spinner;
  m_spinner = nullptr;
  m_file = path;
  // paintEvent prefers m_svg, so one left over would hide the new file.
  m_svg.reset();
  m_shown = Shown::svg;
  update();
}

void SidebarMenuIcon::showCachedFile(const QString& path) {
  // Drawn from the bytes checked now: a renderer given the path would open the file again, and whatever it names.
  QString error;
  std::optional<checked_picture::Picture> picture = checked_picture::load(path, &error);
  if (!picture || !picture->svg) {
    consoleLine(QStringLiteral("SVG loading failed: ") + web_address::shown(m_url) + QStringLiteral(" - ") +
                (picture ? QStringLiteral("not an SVG: ") + path : error));
    _buildFallbackIcon();
    return;
  }
  delete m_spinner;
  m_spinner = nullptr;
  m_file.clear();
  m_svg = std::move(picture->svg);
  m_shown = Shown::svg;
  update();
}

void SidebarMenuIcon::_buildFallbackIcon() {
  delete m_spinner;
  m_spinner = nullptr;
  // Set directly rather than through showFile, which comes back here on failure and could
  // otherwise recurse.
  m_file = devicePanelAsset(kFallbackIcon);
  m_svg.reset();
  m_shown = Shown::fallback;
  update();
}

// Overwrites m_spinner without deleting it, so a caller drops the old one first.
void SidebarMenuIcon::_buildLoadingIcon() {
  m_shown = Shown::loading;
  m_spinner = new LoadingSpinner(kSpinnerSize, m_tint, this);
  // In a 16-pixel icon, (16 - 14) / 2 puts the spinner at (1, 1).
  m_spinner->move((width() - kSpinnerSize) / 2, (height() - kSpinnerSize) / 2);
  m_spinner->show();
}

void SidebarMenuIcon::paintEvent(QPaintEvent*) {
  if (m_shown == Shown::loading) return;
  if (m_svg) {
    // In one tint, as titleBarIcon draws the shipped ones.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5, a 16 × 16 icon gets 24 × 24 device pixels; the ratio set on the pixmap
    // keeps the coordinates below in widget units.
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter drawing(&pixmap);
    drawing.setRenderHint(QPainter::Antialiasing);
    m_svg->render(&drawing, QRectF(QPointF(0, 0), QSizeF(size())));
    if (m_tint.isValid()) {
      // SourceIn keeps the alpha of the drawn SVG and replaces its colour; with an invalid tint
      // the SVG keeps its own colours.
      drawing.setCompositionMode(QPainter::CompositionMode_SourceIn);
      drawing.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), m_tint);
    }
    drawing.end();
    QPainter(this).drawPixmap(0, 0, pixmap);
    return;
  }
  if (m_file.isEmpty()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, titleBarIcon(m_file, size(), m_tint, devicePixelRatioF()));
}
