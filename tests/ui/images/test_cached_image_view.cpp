/*
 * Runs image views against one fake server and the process-wide image cache, and judges them by
 * whether a view shows its image and how many requests reached the server. The cache manager is
 * started once, over a folder and map prepared beforehand. Before each test the server is reset
 * and the views' memory cache is emptied, while the manager and its folder carry over from test to
 * test.
 */
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>

#include "core/api/fake_server_process.h"
#include "core/api/image_cache_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "ui/images/cached_image_view.h"

// Image views over the device-image cache: shipped images, one download for several views, the fallback.
class TestCachedImageView : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void shippedImageNeedsNoDownload();
  void threeViewsOneDownload();
  void notFoundShowsFallbackAndRetries();
  void expiredEntryShowsItsFileDirectly();

 private:
  QString url(const QString& path) const { return m_server.baseUrl() + path; }
  static ImageCacheManager* images() { return &ImageCacheManager::instance(); }
  // The path has to match exactly, and each comparison adds 0 or 1. A record without a path reads
  // as an empty string and so is not counted.
  int gets(const std::string& path) {
    int n = 0;
    for (const Json& r : m_server.requests()) n += r.value("path", "") == path;
    return n;
  }

  FakeServerProcess m_server;
};

void TestCachedImageView::initTestCase() {
  QVERIFY(m_server.isRunning());
  // An entry from an earlier run, 8 days old, whose file is still there.
  QVERIFY(QDir().mkpath("imageCache"));
  const QString oldFile = "./imageCache/old.svg";
  QFile svg(oldFile);
  QVERIFY(svg.open(QIODevice::WriteOnly));
  svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)");
  svg.close();
  Json map = Json::object();
  // The key is the full URL, base included, because a view asks by that same URL. The time is 8 *
  // 86400000 = 691200000 ms before the present.
  map[url("/images/old.svg").toStdString()] =
      Json{{"path", oldFile.toStdString()}, {"timestamp", QDateTime::currentMSecsSinceEpoch() - 8 * 86400000LL}};
  QFile mapFile("imageCache/image_cache_map.json");
  QVERIFY(mapFile.open(QIODevice::WriteOnly));
  mapFile.write(json::dumpIndented(map));
  mapFile.close();
  // Comes last, once the map and the picture are written and closed, so that the manager starts
  // with the old entry in place.
  testsupport::await(ImageCacheManager::instance().init());
}

void TestCachedImageView::init() {
  m_server.reset();
  CachedImageView::clearMemoryCache();
}

void TestCachedImageView::shippedImageNeedsNoDownload() {
  CachedImageView shipped(nullptr, ImageCacheManager::defaultImage(), 64, 64);
  QVERIFY(shipped.isShowingImage());
  CachedImageView empty(nullptr, QString(), 64, 64, ImageFit::cover);
  QVERIFY(empty.isShowingImage());
  // A view without a cache never downloads: a remote image shows the fallback.
  CachedImageView remote(nullptr, url("/images/device.svg"), 64, 64);
  QVERIFY(!remote.isShowingImage());
  QVERIFY(m_server.requests().empty());
}

void TestCachedImageView::threeViewsOneDownload() {
  // The 150 ms delay keeps the answer on its way while the three views are made, so that all of
  // them ask before any has an image.
  m_server.rule(Json{{"path", "/images/device.svg"},
                     {"rawBody", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                                 R"(<rect width="20" height="10" fill="#2a6fdb"/></svg>)"},
                     {"contentType", "image/svg+xml"},
                     {"delayMs", 150},
                     {"times", -1}});
  QWidget panel;
  auto* layout = new QHBoxLayout(&panel);
  QList<CachedImageView*> views;
  for (ImageFit fit : {ImageFit::contain, ImageFit::cover, ImageFit::fill}) {
    views.append(new CachedImageView(images(), url("/images/device.svg"), 80, 80, fit, "QS600"));
    layout->addWidget(views.last());
  }
  for (CachedImageView* view : views) QVERIFY(!view->isShowingImage());
  QTRY_VERIFY_WITH_TIMEOUT(views[0]->isShowingImage() && views[1]->isShowingImage() && views[2]->isShowingImage(),
                           5000);
  QCOMPARE(gets("/images/device.svg"), 1);
  testsupport::saveScreenshot(&panel, "cached_image_views");

  // A later view comes from memory at once.
  CachedImageView again(images(), url("/images/device.svg"), 40, 40);
  QVERIFY(again.isShowingImage());
  QCOMPARE(gets("/images/device.svg"), 1);
}

void TestCachedImageView::notFoundShowsFallbackAndRetries() {
  auto* placeholder = new QLabel("?");
  CachedImageView view(images(), url("/images/none.png"), 48, 48, ImageFit::contain, QString(), placeholder);
  // The spy is attached after the constructor has run, so the test relies on settled being emitted
  // later, from the event loop.
  QSignalSpy settled(&view, &CachedImageView::settled);
  QVERIFY(settled.wait(5000));
  QVERIFY(!view.isShowingImage());
  QVERIFY(!placeholder->isHidden());

  CachedImageView second(images(), url("/images/none.png"), 48, 48);
  QSignalSpy secondSettled(&second, &CachedImageView::settled);
  QVERIFY(secondSettled.wait(5000));
  QVERIFY(!second.isShowingImage());
  // One request from each view: a failed download is not remembered, so the second view asks the
  // server again.
  QCOMPARE(gets("/images/none.png"), 2);
}

void TestCachedImageView::expiredEntryShowsItsFileDirectly() {
  CachedImageView view(images(), url("/images/old.svg"), 32, 32);
  // No event loop runs between the constructor and this check, so the file has to be shown by the
  // constructor itself.
  QVERIFY(view.isShowingImage());
  QVERIFY(m_server.requests().empty());
}

KORVANE_TEST_MAIN(TestCachedImageView)
#include "test_cached_image_view.moc"
