#pragma once

// OneNote as Graph shows it, for the importer's and the import controller's tests: a notebook with a section of
// pages (one with an image, an attachment and a subpage), a password-protected section, and a group holding a
// section and a nested group with its own section. Answers on the stub's thread; change it only between runs.

#include "Support/GraphStub.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <atomic>

using Reply = GraphStub::Reply;

inline QJsonObject folderItem(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"createdDateTime", "2024-01-02T03:04:05Z"}};
}

struct FakeOneNote {
    QHash<QString, QJsonArray> lists; // target below "/v1.0" → items
    QHash<QString, Reply> contents;   // page id → content reply
    QHash<QString, QByteArray> resources;
    QDateTime modified = QDateTime(QDate(2025, 2, 1), QTime(10, 0), QTimeZone::utc());

    FakeOneNote()
    {
        const QString select = QStringLiteral("?$select=id,displayName,createdDateTime,lastModifiedDateTime");
        lists[notebooksTarget()] = {folderItem("nb1", "Work")};
        lists["/me/onenote/notebooks/nb1/sections" + select] = {folderItem("s1", "Acme"), folderItem("s2", "Locked")};
        lists["/me/onenote/notebooks/nb1/sectionGroups" + select] = {folderItem("g1", "Clients")};
        lists["/me/onenote/sectionGroups/g1/sections" + select] = {folderItem("s3", "Beta")};
        lists["/me/onenote/sectionGroups/g1/sectionGroups" + select] = {folderItem("g2", "Inner")};
        lists["/me/onenote/sectionGroups/g2/sections" + select] = {folderItem("s4", "Deep")};
        lists["/me/onenote/sectionGroups/g2/sectionGroups" + select] = {};
        setPages("s1", {page("p1", "Plan", 0, 0), page("p2", "Sub", 1, 1)});
        setPages("s3", {page("p3", "Ink", 0, 0)});
        setPages("s4", {page("p4", "Q3 *plan*", 0, 0)});
        contents["p1"] = html("<html><head><title>Plan</title></head><body><p>Hello <b>world</b></p>"
                              "<img src=\"GRAPH/res/1/$value\" data-src-type=\"image/png\" />"
                              "<object data=\"GRAPH/res/2/$value\" data-attachment=\"../../Report.pdf\" type=\"application/pdf\"></object>"
                              "</body></html>");
        contents["p2"] = html("<html><body><p>Subpage</p></body></html>");
        contents["p3"] = Reply{200, {{"Content-Type", "multipart/related; boundary=part"}},
                               "--part\r\nContent-Type: text/html\r\n\r\n<html><body><p>Drawn</p></body></html>\r\n"
                               "--part\r\nContent-Type: application/inkml+xml\r\n\r\n<ink><trace>1 2, 3 4</trace></ink>\r\n--part--\r\n"};
        contents["p4"] = html("<html><body><p>Deep page</p></body></html>");
        resources["/res/1/$value"] = "PNGDATA";
        resources["/res/2/$value"] = "%PDF-1.4";
    }
    // What the notebook listing asks for, below "/v1.0".
    static QString notebooksTarget()
    {
        return QStringLiteral("/me/onenote/notebooks?$select=id,displayName,createdDateTime,lastModifiedDateTime"
                              "&$orderby=displayName");
    }
    QJsonObject page(const QString &id, const QString &title, int level, int order) const
    {
        return {{"id", id}, {"title", title}, {"createdDateTime", "2025-01-01T08:00:00Z"},
                {"lastModifiedDateTime", modified.toString(Qt::ISODate)}, {"level", level}, {"order", order}};
    }
    void setPages(const QString &section, const QJsonArray &pages)
    {
        lists["/me/onenote/sections/" + section +
              "/pages?$select=id,title,createdDateTime,lastModifiedDateTime,level,order&pagelevel=true&$top=100"] = pages;
    }
    static Reply html(const QByteArray &body) { return Reply{200, {{"Content-Type", "text/html"}}, body}; }

    Reply answer(const GraphStub::Request &request, const QString &base) const
    {
        QString target = QString::fromUtf8(request.target);
        if (!target.startsWith(u"/v1.0"))
            return Reply::json("{}", 404);
        target = target.mid(5);
        if (target == u"/me/onenote/sections/s2/pages?$select=id,title,createdDateTime,lastModifiedDateTime,level,order&pagelevel=true&$top=100")
            return Reply::json("{\"error\":{\"code\":\"10008\",\"message\":\"The section is password protected.\"}}", 403);
        if (lists.contains(target))
            return Reply::json(QJsonObject{{"value", lists.value(target)}});
        static const QRegularExpression content(QStringLiteral("^/me/onenote/pages/([^/]+)/content\\?includeInkML=true$"));
        if (const QRegularExpressionMatch m = content.match(target); m.hasMatch() && contents.contains(m.captured(1))) {
            Reply reply = contents.value(m.captured(1));
            reply.body.replace(QByteArray("GRAPH"), QByteArray(base.toUtf8() + "/v1.0"));
            return reply;
        }
        if (resources.contains(target))
            return Reply{200, {{"Content-Type", "application/octet-stream"}}, resources.value(target)};
        return Reply::json("{\"error\":{\"code\":\"itemNotFound\",\"message\":\"No such thing\"}}", 404);
    }
};

// The identity platform's device-code sign-in for the tenant "consumers": a code whose verification address
// the test chooses, and tokens once `approved` (until then the poll hears "authorization_pending").
struct FakeIdentity {
    QByteArray verificationURL = "https://microsoft.com/devicelogin";
    std::atomic<bool> approved = false;
    QByteArray accessToken = "access-SECRET-from-sign-in";
    QByteArray refreshToken = "refresh-SECRET-from-sign-in";
    QByteArray deviceCode = "device-SECRET-code";

    // Whether the request was the identity platform's; then `reply` holds the answer.
    bool answer(const GraphStub::Request &request, Reply &reply) const
    {
        if (request.target == "/consumers/oauth2/v2.0/devicecode") {
            reply = Reply::json("{\"user_code\":\"WXYZ-1234\",\"device_code\":\"" + deviceCode +
                                "\",\"verification_uri\":\"" + verificationURL +
                                "\",\"message\":\"Go\",\"interval\":1,\"expires_in\":900}");
            return true;
        }
        if (request.target == "/consumers/oauth2/v2.0/token") {
            if (!approved) {
                reply = Reply::json("{\"error\":\"authorization_pending\"}", 400);
                return true;
            }
            // The account comes from the id token's claims; its header and signature are never read.
            const QByteArray claims = QByteArray(R"({"preferred_username":"ann@example.com"})")
                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            reply = Reply::json("{\"access_token\":\"" + accessToken + "\",\"refresh_token\":\"" + refreshToken +
                                "\",\"expires_in\":3600,\"id_token\":\"eyJhbGciOiJub25lIn0." + claims + ".sig\"}");
            return true;
        }
        return false;
    }
};
