#include "TestBrowser.h"

#include "signin/Pkce.h"

#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace mstest {

TestBrowser::TestBrowser(QString login, Mode browserMode, QObject* parent)
    : QObject(parent)
    , mode(browserMode)
    , m_login(std::move(login))
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setCookieJar(new QNetworkCookieJar(&m_network));
}

void TestBrowser::open(const QUrl& url)
{
    opened << url;
    if (mode == Mode::Ignore)
        return;
    m_start = url;
    get(url);
}

void TestBrowser::toProvider(const QUrl& request)
{
    authorizationRequest = request;
    m_provider = request.adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
    QUrl first = request;
    if (mode == Mode::SwapChallenge) {
        QUrlQuery query(request);
        query.removeAllQueryItems(QStringLiteral("code_challenge"));
        query.addQueryItem(QStringLiteral("code_challenge"),
                           QString::fromLatin1(mailshell::pkceChallenge("not-the-programs-verifier-0123456789abcdef")));
        first.setQuery(query);
    }
    get(first);
}

void TestBrowser::get(const QUrl& url)
{
    QNetworkReply* reply = m_network.get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handle(reply); });
}

void TestBrowser::post(const QUrl& url, const QByteArray& form)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_network.post(request, form);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handle(reply); });
}

void TestBrowser::handle(QNetworkReply* reply)
{
    reply->deleteLater();
    if (++m_steps > 20) {
        failure = QStringLiteral("more than 20 steps");
        done = true;
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray page = reply->readAll();
    if (status >= 300 && status < 400) {
        const QUrl next = reply->url().resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        if (reply->url() == m_start)
            return toProvider(next);
        if (next.adjusted(QUrl::RemovePath | QUrl::RemoveQuery) != m_provider)
            return callRedirect(next);
        return get(next);
    }
    if (status != 200) {
        failure = QStringLiteral("the provider answered %1: %2").arg(status).arg(QString::fromUtf8(page.left(300)));
        done = true;
        return;
    }
    static const QRegularExpression form(QStringLiteral("<form[^>]*action=\"([^\"]+)\""));
    static const QRegularExpression prompt(QStringLiteral("name=\"prompt\" value=\"([a-z]+)\""));
    static const QRegularExpression abort(QStringLiteral("<a href=\"([^\"]+/abort)\""));
    const QString text = QString::fromUtf8(page);
    const QRegularExpressionMatch action = form.match(text);
    const QString which = prompt.match(text).captured(1);
    if (!action.hasMatch() || which.isEmpty()) {
        failure = QStringLiteral("a page without the provider's form: %1").arg(text.left(300));
        done = true;
        return;
    }
    if (which == u"consent" && mode == Mode::Deny) {
        const QRegularExpressionMatch link = abort.match(text);
        if (link.hasMatch())
            return get(reply->url().resolved(QUrl(link.captured(1))));
    }
    QByteArray fields = "prompt=" + which.toUtf8();
    if (which == u"login")
        fields += "&login=" + QUrl::toPercentEncoding(m_login) + "&password=any";
    post(reply->url().resolved(QUrl(action.captured(1))), fields);
}

void TestBrowser::callRedirect(const QUrl& url)
{
    if (mode == Mode::WrongStateFirst && redirectStatuses.isEmpty()) {
        QUrl wrong = url;
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("not-the-state"));
        wrong.setQuery(query);
        QNetworkReply* reply = m_network.get(QNetworkRequest(wrong));
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            reply->deleteLater();
            redirectStatuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            callRedirect(url);
        });
        return;
    }
    QNetworkReply* reply = m_network.get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        redirectStatuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        lastRedirectPage = reply->readAll();
        done = true;
    });
}

mailshell::LaunchResult BrowserLauncher::startWords(const QStringList& words)
{
    if (words.size() == 2 && words.first() == QLatin1String(mailshell::kDesktopOpener)) {
        openerStarts << words;
        m_browser.open(QUrl(words[1], QUrl::StrictMode));
        return {true, {}};
    }
    return Launcher::startWords(words);
}

} // namespace mstest
