/*
 * Feeds small SVG texts and image headers to self_contained_picture::refusal and compares the
 * reason it returns, where an empty reason means that the picture passes. One table varies how a
 * reference outside the picture can be written, the other varies size and counts around the limits
 * that the header exports as constants. Most inputs are built by svg(), which wraps a fragment in
 * a root element, so the wrapper counts towards bytes and elements. The expected texts repeat some
 * limits as plain numbers, so changing such a constant means changing those rows too.
 */
#include <QBuffer>
#include <QFile>
#include <QImage>

#include "core/util/self_contained_picture.h"
#include "support/harness.h"
#include "support/picture_shapes.h"

// Which pictures can be drawn from their own bytes: every way an SVG text can make a reader open something outside
// it (a file, a FIFO, a device, another address) is refused, however it is spelt; what a drawing program writes
// for a picture of its own passes.
namespace {

// rootAttributes is joined straight onto the last attribute of the root, so it must start with a
// blank. The wrapper itself adds 110 bytes and one element, which the rows at the limits allow
// for.
QByteArray svg(const QByteArray& inside, const QByteArray& before = {}, const QByteArray& rootAttributes = {}) {
  return before +
         R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="8" height="8")" +
         rootAttributes + ">" + inside + "</svg>";
}

QByteArray times(const QByteArray& unit, qsizetype count) { return unit.repeated(count); }

// A file that is not found or cannot be opened gives an empty array. boundsWhatDrawingCosts checks
// for that first, so a lost fixture fails there and is not judged as a picture.
QByteArray fixture(const QString& name) {
  QFile file(QFINDTESTDATA("../../fixtures/server/files/icons/" + name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test pairs a test with its table by name, the table's slot ending in _data, so the two must
// be renamed together. The raster test has no table and loops over its inputs itself.
class TestSelfContainedPicture : public QObject {
  Q_OBJECT
 private slots:
  void judgesEveryReference_data();
  void judgesEveryReference();
  void rastersPassWhateverFollows();
  void boundsWhatDrawingCosts_data();
  void boundsWhatDrawingCosts();
};

void TestSelfContainedPicture::judgesEveryReference_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("refusal");  // a part of the reason; "" when it passes

  const QByteArray pngData = "data:image/png;base64," + testsupport::smallPng().toBase64();
  // Base64 hides the path from a search of the outer text; the row that embeds this is refused
  // only if the inner SVG is decoded and judged as well.
  const QByteArray svgData = "data:image/svg+xml;base64," + svg(R"(<image xlink:href="/dev/stdin"/>)").toBase64();

  // Pictures of their own.
  QTest::newRow("shapes only") << svg(R"(<rect width="8" height="8" fill="#000"/>)") << "";
  // The delimiter in R"svg( is needed because the text contains )" after url(#g), which would end
  // a plain raw string there.
  QTest::newRow("a gradient by url(#id)")
      << svg(R"svg(<defs><linearGradient id="g"/></defs><rect fill="url(#g)" style="stroke: URL( '#g' )"/>)svg") << "";
  // The blank makes the difference: "#a" in a use passes in the next row, " #a" does not.
  QTest::newRow("a fragment after a blank, opened as a file") << svg(R"(<use href=" #a"/>)") << "refers to";
  QTest::newRow("use of a fragment, plain") << svg(R"(<g id="a"/><use xlink:href="#a"/><use href="#a"/>)") << "";
  QTest::newRow("an embedded PNG") << svg("<image xlink:href=\"" + pngData + "\"/>") << "";
  // The address decides, not the public identifier: the row "a DOCTYPE naming another address" has
  // the same identifier and is refused.
  QTest::newRow("the W3C's DOCTYPE and a drawing program's entities")
      << svg("<rect/>",
             R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" )"
             R"("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [<!ENTITY ns_svg "http://www.w3.org/2000/svg">]>)")
      << "";
  // Written out without svg(), whose root already declares xmlns. An entity is accepted in this
  // place, while the row "an entity of the document" is refused for using one in a link.
  QTest::newRow("entities in namespace declarations")
      << QByteArray(R"(<!DOCTYPE svg [<!ENTITY ns "http://www.w3.org/2000/svg">]><svg xmlns="&ns;"/>)") << "";
  QTest::newRow("a style element of its own")
      << svg("<style><![CDATA[ rect { fill: url(#g) } ]]></style><rect/>") << "";
  // Text in a comment, or in an instruction other than xml-stylesheet, is no reference, so a plain
  // search for href would refuse too much.
  QTest::newRow("comments and instructions that name files")
      << svg(R"(<!-- <image xlink:href="/etc/passwd"/> --><?other href="/dev/zero"?><rect/>)") << "";

  // An <image> or another element naming something outside.
  QTest::newRow("image of /dev/stdin") << svg(R"(<image xlink:href="/dev/stdin"/>)") << "refers to /dev/stdin";
  QTest::newRow("image of the input's descriptor")
      << svg(R"(<image xlink:href="/proc/self/fd/0"/>)") << "refers to /proc/self/fd/0";
  QTest::newRow("image of a local PNG") << svg(R"(<image href="/tmp/device.png"/>)") << "refers to /tmp/device.png";
  QTest::newRow("image of a file URL") << svg(R"(<image xlink:href="file:///etc/hosts"/>)") << "refers to";
  QTest::newRow("image of another address") << svg(R"(<image xlink:href="http://10.0.0.1/a.png"/>)") << "refers to";
  QTest::newRow("image of a relative path") << svg(R"(<image xlink:href="a.png"/>)") << "refers to a.png";
  // The same "#a" that a use may carry is refused here, so the rule depends on the element as well
  // as on the value.
  QTest::newRow("image of a fragment: read as a file name") << svg(R"(<image xlink:href="#a"/>)") << "refers to #a";
  QTest::newRow("upper case") << svg(R"(<IMAGE XLINK:HREF="/dev/stdin"/>)") << "refers to /dev/stdin";
  QTest::newRow("blanks around the equals sign") << svg("<image xlink:href \n=\t'/dev/stdin' />") << "refers to";
  QTest::newRow("single quotes") << svg(R"(<image xlink:href='/dev/stdin'/>)") << "refers to /dev/stdin";
  QTest::newRow("another prefix for the xlink namespace")
      << svg(R"(<image l:href="/dev/stdin"/>)", {}, R"( xmlns:l="http://www.w3.org/1999/xlink")") << "refers to";
  // References are decoded before the value is judged: &#47; and &#x2F; are both "/", and the
  // reason shows the decoded path.
  QTest::newRow("a character reference for the slash")
      << svg(R"(<image xlink:href="&#47;dev&#x2F;stdin"/>)") << "refers to /dev/stdin";
  // Both values decode to "#a". The image alone is enough for the refusal, as in the row with the
  // fragment written plainly.
  QTest::newRow("a character reference for the hash of a use")
      << svg(R"(<use xlink:href="&#35;a"/><image href="&#35;a"/>)") << "refers to #a";
  QTest::newRow("an entity of the document")
      << svg(R"(<image xlink:href="&f;"/>)", R"(<!DOCTYPE svg [<!ENTITY f "/dev/stdin">]>)") << "uses an entity";
  // The scheme is matched by case: these bytes pass after "data:" and are refused after "DATA:".
  QTest::newRow("data: in upper case, opened as a file")
      << svg("<image xlink:href=\"DATA:image/png;base64," + testsupport::smallPng().toBase64() + "\"/>")
      << "refers to DATA:";
  QTest::newRow("data: after a blank, opened as a file")
      << svg("<image xlink:href=\" " + pngData + "\"/>") << "refers to";
  QTest::newRow("an embedded SVG that refers outside") << svg("<image xlink:href=\"" + svgData + "\"/>") << "embeds";
  QTest::newRow("a use of another file") << svg(R"(<use xlink:href="other.svg#a"/>)") << "refers to other.svg#a";
  QTest::newRow("a filter's image") << svg(R"(<filter><feImage href="/dev/zero"/></filter>)") << "refers to";
  QTest::newRow("src of foreign content")
      << svg(R"(<foreignObject><img xmlns="http://www.w3.org/1999/xhtml" src="/dev/zero"/></foreignObject>)")
      << "refers to /dev/zero";
  // The reference comes before the broken "<<", so it must be the reason given, not the markup
  // that cannot be followed.
  QTest::newRow("after an error further on") << svg(R"(<image xlink:href="/dev/stdin"/><<)") << "refers to";

  // Style sheets and CSS.
  QTest::newRow("a style sheet instruction of the zero device")
      << svg("<rect/>", R"(<?xml-stylesheet type="text/css" href="/dev/zero"?>)") << "a style sheet";
  QTest::newRow("a style sheet instruction in upper case, single quotes")
      << svg("<rect/>", R"(<?XML-STYLESHEET TYPE='text/css' HREF='/tmp/fifo'?>)") << "a style sheet";
  // Added after </svg>, so the check has to read on past the end of the root element.
  QTest::newRow("a style sheet instruction after the root") << svg("<rect/>") + R"(<?xml-stylesheet href="/dev/zero"?>)"
                                                            << "a style sheet";
  QTest::newRow("a CSS import") << svg(R"(<style>@import "/dev/zero";</style>)") << "imports";
  QTest::newRow("a CSS import in upper case in CDATA")
      << svg(R"(<style><![CDATA[@IMPORT url(/dev/zero);]]></style>)") << "imports";
  QTest::newRow("a CSS url in a style element") << svg("<style>rect { fill: url(/dev/zero) }</style>") << "refers to";
  // The pieces of a style element must be joined before the search, since neither "u" nor
  // "rl(/dev/zero)" is a url by itself.
  QTest::newRow("a CSS url split by CDATA")
      << svg("<style>rect { fill: u<![CDATA[rl(/dev/zero)]]> }</style>") << "refers to";
  QTest::newRow("a CSS url through character references")
      << svg(R"svg(<rect style="fill:&#117;rl(/dev/zero)"/>)svg") << "refers to";
  QTest::newRow("a CSS url in an attribute") << svg(R"svg(<rect fill="url( '/dev/zero' )"/>)svg") << "refers to";
  // In CSS \72 stands for "r", so this reads as url(/dev/zero). The raw string keeps the
  // backslash; in an ordinary literal \72 would be the octal code of ":".
  QTest::newRow("an escaped CSS text") << svg(R"(<style>rect { fill: u\72l(/dev/zero) }</style>)") << "escaped";
  // The entity's text, "rect{}", is harmless; using an entity in a style element is enough for the
  // refusal.
  QTest::newRow("an entity in a style element")
      << svg(R"(<style>&u;</style>)", R"(<!DOCTYPE svg [<!ENTITY u "rect{}">]>)") << "uses an entity";

  // The DOCTYPE and entities.
  QTest::newRow("an external entity") << svg("<text>&e;</text>", R"(<!DOCTYPE svg [<!ENTITY e SYSTEM "/dev/stdin">]>)")
                                      << "external entity";
  QTest::newRow("an external entity in lower case")
      << svg("<text>&e;</text>", R"(<!doctype svg [<!entity e system "/dev/stdin">]>)") << "external entity";
  // Nothing uses the entity e here: the declaration alone is refused.
  QTest::newRow("a public external entity")
      << svg("<rect/>", R"(<!DOCTYPE svg [<!ENTITY e PUBLIC "x" "http://10.0.0.1/e">]>)") << "external entity";
  QTest::newRow("a parameter entity") << svg("<rect/>", R"(<!DOCTYPE svg [<!ENTITY % p SYSTEM "/dev/zero"> %p;]>)")
                                      << "parameter entity";
  QTest::newRow("an entity holding markup")
      << svg("&m;", R"(<!DOCTYPE svg [<!ENTITY m "<image xlink:href='/dev/stdin'/>">]>)") << "markup";
  // &#60; is "<", so the entity's value has to be decoded before it is searched for markup.
  QTest::newRow("an entity holding markup by character references")
      << svg("&m;", R"(<!DOCTYPE svg [<!ENTITY m "&#60;image xlink:href='/dev/stdin'/>">]>)") << "markup";
  QTest::newRow("a DOCTYPE naming a local DTD")
      << svg("<rect/>", R"(<!DOCTYPE svg SYSTEM "/dev/zero">)") << "refers to /dev/zero";
  QTest::newRow("a DOCTYPE naming another address")
      << svg("<rect/>", R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://10.0.0.1/svg11.dtd">)")
      << "refers to";
  // The element itself has no attribute; a reader that applies the DTD would give it the link, so
  // the declaration is what must be caught.
  QTest::newRow("attribute defaults") << svg("<image/>",
                                             R"(<!DOCTYPE svg [<!ATTLIST image xlink:href CDATA "/dev/stdin">]>)")
                                      << "defaults";

  // What the check cannot read.
  QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0s\0v\0g\0/\0>\0", 14) << "encoding";
  QTest::newRow("a declared encoding it does not read")
      << svg("<rect/>", R"(<?xml version="1.0" encoding="UTF-7"?>)") << "encoding";
  QTest::newRow("compressed") << QByteArray("\x1f\x8b\x08\x08icon.svg") << "no SVG text";
  QTest::newRow("an attribute without quotes") << svg(R"(<image xlink:href=/dev/stdin />)") << "cannot follow";
  QTest::newRow("a comment that never ends") << svg("<!-- <image/>") << "cannot follow";
}

void TestSelfContainedPicture::judgesEveryReference() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, refusal);
  const QString why = self_contained_picture::refusal(bytes);
  // An empty expectation needs a branch of its own: every string contains the empty string, so
  // contains() would accept a refusal where the picture should pass.
  const bool matches = refusal.isEmpty() ? why.isEmpty() : why.contains(refusal);
  QVERIFY2(
      matches,
      qPrintable(
          QStringLiteral("expected \"%1\", got \"%2\" for %3").arg(refusal, why, QString::fromUtf8(bytes.left(300)))));
}

// A PNG, JPEG, GIF or BMP is judged by its first bytes: the readers of those formats open nothing.
void TestSelfContainedPicture::rastersPassWhateverFollows() {
  // As SVG text this would be refused, so a pass shows that the leading bytes settled the matter.
  const QByteArray tail = R"(<svg><image xlink:href="/dev/stdin"/></svg>)";
  for (const QByteArray& start :
       {testsupport::smallPng(), QByteArray("\xff\xd8\xff\xe0"), QByteArray("GIF89a"), QByteArray("BM")}) {
    const QByteArray bytes = start + tail;
    QVERIFY2(self_contained_picture::refusal(bytes).isEmpty(), bytes.left(8).toHex().constData());
    // Shows that the pass came from a recognised raster format.
    QVERIFY(!self_contained_picture::rasterFormat(bytes).isEmpty());
  }
}

// What the SVG reader and the view do with a picture grows with its elements, its nesting, its style sheets'
// selectors and declarations met by every element, and its text: a picture beyond the limits is refused before any
// reader sees it, one within them (up to the limits themselves) passes. The device pictures the server serves, and
// the shapes a drawing program writes, pass.
void TestSelfContainedPicture::boundsWhatDrawingCosts_data() {
  using namespace self_contained_picture;
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("refusal");  // a part of the reason; "" when it passes
  const QByteArray rect = R"(<rect x="1" y="1" width="3" height="3"/>)";
  const QByteArray rule = ".st0{fill:#1A73E8;stroke:none}";  // 3 items: "{", ";", "}"

  // Real pictures.
  QTest::newRow("the server's network icon") << fixture(QStringLiteral("network.svg")) << "";
  QTest::newRow("the server's work mode icon") << fixture(QStringLiteral("workmode.svg")) << "";
  QByteArray drawn = "<defs><style>";
  // Each class has 4 items, "{", two ";" and "}", so 80 in all. The 306 elements (300 paths, 3
  // groups, defs, style and svg) meet them 24,480 times, about half of what is allowed.
  for (int i = 0; i < 20; ++i) drawn += ".st" + QByteArray::number(i) + "{fill:#1A73E8;stroke:#000;opacity:.5}";
  drawn += "</style></defs><g><g><g>" + times(R"(<path class="st3" d="M0 0L8 8Z"/>)", 300) + "</g></g></g>";
  QTest::newRow("a drawing program's picture: 20 classes over 300 paths") << svg(drawn) << "";

  // Within the limits, up to them.
  QTest::newRow("as many elements as allowed") << svg(times(rect, kMaxElements - 1)) << "";
  QTest::newRow("nested as deep as allowed")
      << svg(times("<g>", kMaxDepth - 1) + rect + times("</g>", kMaxDepth - 1)) << "";
  QTest::newRow("as many texts as allowed") << svg(times("<text>device</text>", kMaxTextElements)) << "";
  QTest::newRow("as much text as allowed") << svg("<text>" + QByteArray(kMaxTextBytes, 'x') + "</text>") << "";
  // Repeating one name is not well-formed XML, but the attributes are only counted here, not
  // compared.
  QTest::newRow("as many attributes as allowed") << svg("<rect " + times("a=\"1\" ", kMaxAttributes) + "/>") << "";
  QTest::newRow("a long path") << svg("<path d=\"M0 0" + times(" L1 1", kMaxSvgBytes / 6) + "\"/>") << "";
  // The wrapper and the rect's own markup take 127 bytes, so taking off 200 keeps the whole text
  // within the size limit.
  QTest::newRow("a long attribute the reader skips")
      << svg("<rect data-x=\"" + QByteArray(kMaxSvgBytes - 200, 'x') + "\"/>") << "";
  // 3 elements (svg, style, rect) meet 16,666 items ("{" and "}" of each rule).
  QTest::newRow("a style sheet of the most rules three elements may meet")
      << svg("<style>" + times("a{}", kMaxStyleWork / 6) + "</style>" + rect) << "";

  // Beyond them.
  QTest::newRow("10 MiB of empty groups") << svg(times("<g></g>", 10 * 1024 * 1024 / 7)) << "bytes, more than 524288";
  // The value alone fills the limit, so the 127 bytes of markup around it take the text beyond.
  QTest::newRow("one byte beyond the size")
      << svg("<rect data-x=\"" + QByteArray(kMaxSvgBytes, 'x') + "\"/>") << "more than 524288";
  QTest::newRow("10 MiB of style rules") << svg("<style>" + times(rule, 10 * 1024 * 1024 / rule.size()) + "</style>")
                                         << "bytes, more than";
  QTest::newRow("one element too many") << svg(times(rect, kMaxElements)) << "more than 4000 elements";
  // At 4 bytes each the groups make about 400,000 bytes, below the size limit, so the number of
  // elements has to stop them.
  QTest::newRow("empty groups within the size") << svg(times("<g/>", 100000)) << "more than 4000 elements";
  QTest::newRow("one attribute too many")
      << svg("<rect " + times("a=\"1\" ", kMaxAttributes + 1) + "/>") << "an element of more than 256 attributes";
  QTest::newRow("an element of the size's attributes")
      << svg("<rect " + times("a=\"\" ", kMaxSvgBytes / 6) + "/>") << "an element of more than 256 attributes";
  QTest::newRow("nested one deeper") << svg(times("<g>", kMaxDepth) + rect + times("</g>", kMaxDepth))
                                     << "nested deeper than 64";
  // There are more than 4,000 elements here as well, but the nesting limit is reached first, while
  // the text is being read.
  QTest::newRow("nested 100,000 deep, never closed") << svg(times("<g>", 100000)) << "nested deeper than 64";
  // The extra "a," adds one item for its comma: 3 elements times 16,667 items is 50,001, where the
  // passing row has 49,998.
  QTest::newRow("one rule more than three elements may meet")
      << svg("<style>" + times("a{}", kMaxStyleWork / 6) + "a,</style>" + rect) << "selectors and declarations";
  QTest::newRow("a thousand rules over a hundred shapes")
      << svg("<style>" + times(rule, 1000) + "</style>" + times(rect, 100)) << "selectors and declarations";
  // The 2,000 commas and the two braces make 2,002 items; met by 32 elements (30 shapes, svg and
  // style) that is 64,064, although there is just one rule.
  QTest::newRow("one rule of many selectors")
      << svg("<style>" + times("rect,", 2000) + "rect{fill:red}</style>" + times(rect, 30))
      << "selectors and declarations";
  QTest::newRow("one rule of many declarations")
      << svg("<style>rect{" + times("fill:red;", 2000) + "}</style>" + times(rect, 30)) << "selectors and declarations";
  // Each sheet has 300 items, which the 103 elements meet 30,900 times. That would pass alone;
  // both sheets together make 61,800, so the items must be summed over all style elements.
  QTest::newRow("rules in CDATA and in two style elements")
      << svg("<style><![CDATA[" + times(rule, 100) + "]]></style>" + times(rect, 100) + "<style>" + times(rule, 100) +
             "</style>")
      << "selectors and declarations";
  // Elements read before the style sheet count too: 2,002 elements times 60 items is 120,120.
  QTest::newRow("the rules after the shapes")
      << svg(times(rect, 2000) + "<style>" + times(rule, 20) + "</style>") << "selectors and declarations";
  QTest::newRow("one text too many") << svg(times("<text>device</text>", kMaxTextElements + 1))
                                     << "more than 64 text elements";
  // A tspan counts as a text element, so 64 of them and the text around them make 65.
  QTest::newRow("spans of one text") << svg("<text>" + times("<tspan>a</tspan>", kMaxTextElements) + "</text>")
                                     << "more than 64 text elements";
  QTest::newRow("a long text") << svg("<text>" + QByteArray(kMaxTextBytes + 1, 'x') + "</text>") << "bytes of text";
  // No piece is longer than 100 bytes, but the 11 together make 1,100, so text is added up across
  // the spans.
  QTest::newRow("a long text in pieces between spans")
      << svg("<text>" + times(QByteArray(100, 'x') + "<tspan/>", 11) + "</text>") << "bytes of text";
}

void TestSelfContainedPicture::boundsWhatDrawingCosts() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, refusal);
  QVERIFY(!bytes.isEmpty());
  const QString why = self_contained_picture::refusal(bytes);
  const bool matches = refusal.isEmpty() ? why.isEmpty() : why.contains(refusal);
  // Only the first 200 bytes are shown, since some rows hold 10 MiB.
  QVERIFY2(matches, qPrintable(QStringLiteral("expected \"%1\", got \"%2\" for %3 bytes: %4")
                                   .arg(refusal, why)
                                   .arg(bytes.size())
                                   .arg(QString::fromUtf8(bytes.left(200)))));
}

KORVANE_TEST_MAIN(TestSelfContainedPicture)
#include "test_self_contained_picture.moc"
