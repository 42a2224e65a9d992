#include "HttpExchange.h"

#include "BoundedWait.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace mailshell {

HttpAnswer httpExchange(const QUrl& url, const QByteArray& form, int timeLimitMs,
                        const std::function<bool()>& stopAsked, WaitInput input)
{
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.setCookieJar(nullptr);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = nullptr;
    if (form.isEmpty()) {
        reply = network.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = network.post(request, form);
    }
    HttpAnswer answer;
    bool tooLong = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        answer.body += reply->read(kMaxHttpAnswerBytes + 1 - answer.body.size());
        if (answer.body.size() > kMaxHttpAnswerBytes) {
            tooLong = true;
            loop.quit();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    WaitEnd end = WaitEnd::Quit;
    if (!reply->isFinished())
        end = runBoundedLoop(loop, timeLimitMs, stopAsked, input == WaitInput::Allowed);
    const bool stopped = end == WaitEnd::Stopped;
    if (tooLong) {
        answer.outcome = HttpAnswer::Outcome::TooLong;
    } else if (stopped) {
        answer.outcome = HttpAnswer::Outcome::Stopped;
    } else if (!reply->isFinished()) {
        answer.outcome = HttpAnswer::Outcome::TimedOut;
    } else {
        answer.body += reply->read(kMaxHttpAnswerBytes + 1 - answer.body.size());
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (answer.body.size() > kMaxHttpAnswerBytes) {
            answer.outcome = HttpAnswer::Outcome::TooLong;
        } else if (status.isValid()) {
            answer.outcome = HttpAnswer::Outcome::Answered;
            answer.status = status.toInt();
        } else {
            answer.failure = reply->errorString();
        }
    }
    if (answer.outcome != HttpAnswer::Outcome::Answered)
        answer.body.fill('\0');
    reply->abort();
    delete reply;
    return answer;
}

} // namespace mailshell
