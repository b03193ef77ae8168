// The German sentences of the online session's codes: every code has one,
// and a code that names something puts that name where the sentence needs it.

#include "app/online_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using online::Problem;
using online::Report;

TEST(OnlineMessages, EveryCodeHasASentence) {
    EXPECT_EQ(reportText(Report{}), "");
    for (int i = 1; i < online::PROBLEM_COUNT; ++i) {
        const auto problem = static_cast<Problem>(i);
        const ProblemSentence sentence = problemSentence(problem);
        const std::string text = reportText(Report{problem, "Xaver"});
        if (problem == Problem::ConnectionFailed) {  // the transport's sentence alone
            EXPECT_EQ(text, "Xaver");
            continue;
        }
        EXPECT_NE(std::string(sentence.before) + sentence.after, "") << "code " << i;
        EXPECT_EQ(text.back(), '.') << "code " << i << ": " << text;
        // A detail goes only where the sentence names it.
        EXPECT_EQ(text.find("Xaver") != std::string::npos, sentence.namesDetail) << text;
    }
}

// What the player reads, word for word, for the session's reports.
TEST(OnlineMessages, SentencesAndTheirDetails) {
    struct Case {
        Report report;
        const char* text;
    };
    const Case cases[] = {
        {{Problem::NameRule, ""}, "Bitte einen Namen eingeben (höchstens 16 Zeichen)."},
        {{Problem::AccountRule, ""},
         "Kontoname: 3 bis 16 Zeichen aus Buchstaben, Ziffern, Punkt, - und _ (ohne Leerzeichen)."},
        {{Problem::PasswordRule, ""}, "Passwort: 8 bis 64 Zeichen."},
        {{Problem::RoomCodeRule, ""}, "Ein Raum-Code hat fünf Zeichen."},
        {{Problem::NoAnswer, ""}, "Der Server antwortet nicht."},
        {{Problem::Silence, ""}, "Die Verbindung zum Server ist abgerissen."},
        {{Problem::Closed, ""}, "Die Verbindung zum Server ist beendet."},
        {{Problem::ConnectionFailed, "Die Verbindung zum Server ist abgebrochen."},
         "Die Verbindung zum Server ist abgebrochen."},
        {{Problem::WrongLogin, ""}, "Name oder Passwort stimmen nicht."},
        {{Problem::NameTaken, ""}, "Ein Konto mit diesem Namen gibt es schon."},
        {{Problem::TokenExpired, ""}, "Die Anmeldung ist abgelaufen. Bitte mit Passwort anmelden."},
        {{Problem::SignInFailed, "whatever"}, "Die Anmeldung ist fehlgeschlagen (whatever)."},
        {{Problem::ServerFull, ""}, "Der Server ist voll. Bitte später noch einmal versuchen."},
        {{Problem::ServerRestarting, ""}, "Der Server wird gerade neu gestartet. Bitte gleich noch einmal versuchen."},
        {{Problem::SignedInElsewhere, ""}, "Dein Konto hat sich an einem anderen Ort angemeldet."},
        {{Problem::ServerFault, ""}, "Fehler im Server. Bitte später noch einmal versuchen."},
        {{Problem::NoSuchRoom, ""}, "Diesen Raum gibt es nicht."},
        {{Problem::AccountOnly, ""}, "Das geht nur mit Konto."},
        {{Problem::NoSuchAccount, ""}, "Ein Konto mit diesem Namen gibt es nicht."},
        {{Problem::OwnName, ""}, "Mit dir selbst kannst du dich nicht befreunden."},
        {{Problem::TooManyFriends, ""}, "Mehr als 100 Freunde und Anfragen gehen nicht."},
        {{Problem::NotAFriend, ""}, "Einladen geht nur unter Freunden."},
        {{Problem::FriendOffline, ""}, "Dein Freund ist gerade nicht online."},
        {{Problem::FriendBusy, ""}, "Dein Freund ist gerade in einem Raum oder sucht einen Gegner."},
        {{Problem::NothingToWatch, ""}, "Diesen Raum gibt es nicht, oder dort läuft gerade keine Partie."},
        {{Problem::AudienceFull, ""}, "In diesem Raum schauen schon so viele zu, wie der Server erlaubt."},
        {{Problem::WatchFriendsOnly, ""}, "Zuschauen geht nur bei Freunden."},
        {{Problem::ServerRefused, "badlogin"}, "Der Server meldet einen Fehler (badlogin)."},
        {{Problem::PlayerLeft, "Anna"}, "Anna hat den Raum verlassen."},
        {{Problem::InvitationRejected, "dora"}, "dora hat deine Einladung abgelehnt."},
        {{Problem::PlayersLeft, ""}, "Die Spieler haben den Raum verlassen."},
    };
    for (const Case& c : cases) EXPECT_EQ(reportText(c.report), c.text) << static_cast<int>(c.report.problem);
}

}  // namespace
