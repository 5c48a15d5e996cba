#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CVLTerminal/History/SecretRedactor.h"

namespace cvl {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string text;
  std::size_t redactions;
};

void expectRedacts(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto result = SecretRedactor::redact(c.input);
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.redactions, c.redactions) << c.name;
  }
}

const std::string kKeyBody =
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACB5cGnkZWQtdGVzdC1rZXktbm90LXJlYWwtc2VjcmV0LWRhdGEAAAAA\n";

TEST(SecretRedactor, LeavesTextWithoutSecretsAlone) {
  expectRedacts({
      {"empty", "", "", 0},
      {"plain command", "ls -la /var/log | grep error", "ls -la /var/log | grep error", 0},
      {"url without password", "curl https://alice@example.com/x", "curl https://alice@example.com/x", 0},
      {"mysql asking for the password", "mysql -u root -p shop", "mysql -u root -p shop", 0},
      {"already redacted", "--password=[REDACTED]", "--password=[REDACTED]", 0},
      {"header already redacted", "curl -H 'Authorization: Bearer [REDACTED]' x",
       "curl -H 'Authorization: Bearer [REDACTED]' x", 0},
      {"39-character run", std::string(38, 'a') + "1", std::string(38, 'a') + "1", 0},
      {"letters only", std::string(60, 'q'), std::string(60, 'q'), 0},
      {"uuid", "123e4567-e89b-12d3-a456-426614174000", "123e4567-e89b-12d3-a456-426614174000", 0},
      {"mixed-case digest", "d41d8cd98f00b204E9800998ecf8427e", "d41d8cd98f00b204E9800998ecf8427e", 0},
  });
}

TEST(SecretRedactor, RemovesKeyBlocksWhole) {
  expectRedacts({
      {"complete block",
       "before\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + kKeyBody +
           "-----END OPENSSH PRIVATE KEY-----\nafter",
       "before\n[REDACTED]\nafter", 1},
      {"encrypted pkcs8",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIFHDBOBgkq\n-----END ENCRYPTED PRIVATE KEY-----",
       "[REDACTED]", 1},
      {"pgp block", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----",
       "[REDACTED]", 1},
      {"missing end line", "key:\n-----BEGIN RSA PRIVATE KEY-----\n" + kKeyBody + "tail of the paste",
       "key:\n[REDACTED]", 1},
      {"lone end line", "junk\n-----END RSA PRIVATE KEY-----\n", "junk\n[REDACTED]\n", 1},
      {"public key block kept", "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----", 0},
  });
}

TEST(SecretRedactor, RemovesPasswordsAndKeepsTheirContext) {
  expectRedacts({
      {"url password", "git clone https://alice:s3cr3t@example.com/repo.git",
       "git clone https://alice:[REDACTED]@example.com/repo.git", 1},
      {"url password up to the last at", "ftp://bob:p@ss@host/file", "ftp://bob:[REDACTED]@host/file", 1},
      {"bearer header", "curl -H 'Authorization: Bearer abc.def-123'",
       "curl -H 'Authorization: Bearer [REDACTED]'", 1},
      {"lower-case header", "authorization: bearer zzz", "authorization: bearer [REDACTED]", 1},
      {"proxy header", "Proxy-Authorization: Basic dXNlcjpwdw==", "Proxy-Authorization: Basic [REDACTED]", 1},
      {"glued mysql password", "mysql -u root -phunter2 shop", "mysql -u root -p[REDACTED] shop", 1},
      {"mysqldump", "mysqldump -h db -pHunter2 shop", "mysqldump -h db -p[REDACTED] shop", 1},
      {"user colon password", "curl -u alice:hunter2 https://api.example.com",
       "curl -u alice:[REDACTED] https://api.example.com", 1},
      {"long user option", "tool --user=alice:hunter2", "tool --user=alice:[REDACTED]", 1},
      {"sshpass", "sshpass -p hunter2 ssh host", "sshpass -p [REDACTED] ssh host", 1},
      {"sshpass glued", "sshpass -phunter2 ssh host", "sshpass -p[REDACTED] ssh host", 1},
      {"quoted password option", "mycmd --password 'two words' --verbose",
       "mycmd --password [REDACTED] --verbose", 1},
      {"double-quoted token option", "mycmd --token=\"a b\"", "mycmd --token=[REDACTED]", 1},
      {"upper-case option", "mycmd --PASSWORD hunter2", "mycmd --PASSWORD [REDACTED]", 1},
      {"password assignment", "export DB_PASSWORD=hunter2", "export DB_PASSWORD=[REDACTED]", 1},
      {"json pair", "{\"client_secret\": \"abc def\", \"id\": 3}",
       "{\"client_secret\": [REDACTED], \"id\": 3}", 1},
      {"yaml pair", "api_key: xyz123", "api_key: [REDACTED]", 1},
      {"two secrets", "export API_TOKEN=abc123 && curl https://bob:pw@host",
       "export API_TOKEN=[REDACTED] && curl https://bob:[REDACTED]@host", 2},
  });
}

// A password told in words is the one word after "is".
TEST(SecretRedactor, RemovesAPasswordToldInWords) {
  expectRedacts({
      {"sudo password", "restart nginx, my sudo password is Hunter2Secret!",
       "restart nginx, my sudo password is [REDACTED]", 1},
      {"capitals and a colon", "The PASSWORD IS: s3cret then run it",
       "The PASSWORD IS: [REDACTED] then run it", 1},
      {"passphrase in quotes", "the key's passphrase is 'two words' ok",
       "the key's passphrase is [REDACTED] ok", 1},
      {"already redacted", "password is [REDACTED]", "password is [REDACTED]", 0},
      {"not across a line", "the password is\nls -la", "the password is\nls -la", 0},
      {"not inside a word", "showpassword is on", "showpassword is on", 0},
      {"whose password", "the password for bob is Sigma99w", "the password for bob is [REDACTED]", 1},
      {"of a named place", "The password of the db server is: 'a b' now",
       "The password of the db server is: [REDACTED] now", 1},
      {"short for password", "db pw is Kappa55x", "db pw is [REDACTED]", 1},
      {"pw inside a word", "the npw is on", "the npw is on", 0},
      {"password without is", "the password for bob was reset", "the password for bob was reset", 0},
      {"too far from is", "a password for the new build machine is ready", "a password for the new build machine is ready",
       0},
  });
}

// The value goes, the quotes around it stay: the text keeps the command's shape.
TEST(SecretRedactor, RedactsValuesButNotTheQuotesAroundThem) {
  expectRedacts({
      {"header then user", "curl -H 'Authorization: Bearer abc.def' --user bob:pw x",
       "curl -H 'Authorization: Bearer [REDACTED]' --user bob:[REDACTED] x", 2},
      {"double-quoted header", "curl -H \"Authorization: token abc\" x",
       "curl -H \"Authorization: token [REDACTED]\" x", 1},
      {"two headers", "curl -H 'Authorization: Bearer a1' -H 'X: y'",
       "curl -H 'Authorization: Bearer [REDACTED]' -H 'X: y'", 1},
      {"pair inside quotes", "curl -H 'X-Api-Key: k123' x", "curl -H 'X-Api-Key: [REDACTED]' x", 1},
      {"option inside a script", "sh -c 'tool --token=t0k'", "sh -c 'tool --token=[REDACTED]'", 1},
      {"glued mysql in a script", "sh -c \"cd /; mysql -phunter2\"", "sh -c \"cd /; mysql -p[REDACTED]\"", 1},
      {"user in a script", "sh -c 'curl -u bob:pw'", "sh -c 'curl -u bob:[REDACTED]'", 1},
      {"quoted pair kept whole", "sshpass -p 'two words' ssh h", "sshpass -p [REDACTED] ssh h", 1},
  });
}

// Tools that take a password or token on their command lines, each in its common forms.
TEST(SecretRedactor, RemovesSecretsThatToolsTakeOnTheCommandLine) {
  expectRedacts({
      {"docker login", "docker login -p SECRET registry.example.com",
       "docker login -p [REDACTED] registry.example.com", 1},
      {"docker login glued", "sudo docker login -u bob -pSECRET", "sudo docker login -u bob -p[REDACTED]", 1},
      {"docker run port kept", "docker run -p 8080:80 nginx", "docker run -p 8080:80 nginx", 0},
      {"podman login quoted", "podman login -p 'se cret' r", "podman login -p '[REDACTED]' r", 1},
      {"mongo", "mongo -u admin -p SECRET db", "mongo -u admin -p [REDACTED] db", 1},
      {"mongosh asking", "mongosh -u admin -p --authenticationDatabase admin",
       "mongosh -u admin -p --authenticationDatabase admin", 0},
      {"redis-cli", "redis-cli -h cache -a SECRET ping", "redis-cli -h cache -a [REDACTED] ping", 1},
      {"ldapsearch", "ldapsearch -x -D cn=admin -w SECRET -b dc=x", "ldapsearch -x -D cn=admin -w [REDACTED] -b dc=x",
       1},
      {"ldapsearch glued", "ldapsearch -wSECRET", "ldapsearch -w[REDACTED]", 1},
      {"zip", "zip -P SECRET out.zip a", "zip -P [REDACTED] out.zip a", 1},
      {"unzip glued", "unzip -PSECRET in.zip", "unzip -P[REDACTED] in.zip", 1},
      {"7z", "7z a -pSECRET out.7z dir", "7z a -p[REDACTED] out.7z dir", 1},
      {"7z asking", "7z a -p out.7z dir", "7z a -p out.7z dir", 0},
      {"7z value running on into a token", "7z -p\\ --token SECRET", "7z -p[REDACTED] [REDACTED]", 2},
      {"zip value running on into a password", "zip -P a\\ --password SECRET o.zip",
       "zip -P [REDACTED] [REDACTED] o.zip", 2},
      {"7z escaped blank in the password", "7z a -pmy\\ pass out.7z dir", "7z a -p[REDACTED] out.7z dir", 1},
      {"openssl -k", "openssl enc -aes-256-cbc -k SECRET -in a", "openssl enc -aes-256-cbc -k [REDACTED] -in a", 1},
      {"openssl passin", "openssl rsa -in k.pem -passin pass:SECRET", "openssl rsa -in k.pem -passin pass:[REDACTED]",
       1},
      {"openssl passin from a file", "openssl rsa -passin file:pw.txt", "openssl rsa -passin file:pw.txt", 0},
      {"smbclient", "smbclient //srv/share -U bob%SECRET", "smbclient //srv/share -U bob%[REDACTED]", 1},
      {"smbclient asking", "smbclient //srv/share -U bob", "smbclient //srv/share -U bob", 0},
      {"smbclient long", "smbclient --user=bob%SECRET //s/x", "smbclient --user=bob%[REDACTED] //s/x", 1},
      {"sudo -S", "echo SECRET | sudo -S apt update", "echo [REDACTED] | sudo -S apt update", 1},
      {"sudo -kS quoted", "printf '%s\\n' 'SECRET' | sudo -kS true", "printf '%s\\n' '[REDACTED]' | sudo -kS true",
       1},
      {"sudo here-string", "sudo -S id <<< SECRET", "sudo -S id <<<[REDACTED]", 1},
      {"sudo without -S", "echo hello | sudo tee f", "echo hello | sudo tee f", 0},
      {"piped variable", "echo \"$PW\" | sudo -S id", "echo \"$PW\" | sudo -S id", 0},
      {"chpasswd", "echo 'bob:SECRET' | chpasswd", "echo '[REDACTED]' | chpasswd", 1},
      {"docker password-stdin", "echo SECRET | docker login --password-stdin r",
       "echo [REDACTED] | docker login --password-stdin r", 1},
      {"vault login", "vault login SECRET", "vault login [REDACTED]", 1},
      {"vault login by method", "vault login -method=userpass username=bob",
       "vault login -method=userpass username=bob", 0},
      {"wget", "wget --http-password=SECRET https://x", "wget --http-password=[REDACTED] https://x", 1},
      {"curl proxy user", "curl -U bob:SECRET https://x", "curl -U bob:[REDACTED] https://x", 1},
      {"mysqladmin", "mysqladmin -u root -pSECRET status", "mysqladmin -u root -p[REDACTED] status", 1},
      {"sqlcmd", "sqlcmd -S db -U sa -P SECRET", "sqlcmd -S db -U sa -P [REDACTED]", 1},
      {"sqlplus", "sqlplus scott/SECRET@orcl", "sqlplus scott/[REDACTED]", 1},
      {"sqlplus as sysdba", "sqlplus / as sysdba", "sqlplus / as sysdba", 0},
      {"htpasswd batch", "htpasswd -b .htpasswd bob SECRET", "htpasswd -b .htpasswd bob [REDACTED]", 1},
      {"htpasswd asking", "htpasswd .htpasswd bob", "htpasswd .htpasswd bob", 0},
      {"ipmitool", "ipmitool -H bmc -U admin -P SECRET power status",
       "ipmitool -H bmc -U admin -P [REDACTED] power status", 1},
      {"keytool", "keytool -list -keystore k.jks -storepass SECRET",
       "keytool -list -keystore k.jks -storepass [REDACTED]", 1},
      {"gpg", "gpg --batch --passphrase SECRET -d f.gpg", "gpg --batch --passphrase [REDACTED] -d f.gpg", 1},
      {"xfreerdp", "xfreerdp /v:host /u:bob /p:SECRET", "xfreerdp /v:host /u:bob /p:[REDACTED]", 1},
      {"nmcli", "nmcli dev wifi connect Home password SECRET", "nmcli dev wifi connect Home password [REDACTED]", 1},
      {"wpa_passphrase", "wpa_passphrase Home SECRET", "wpa_passphrase Home [REDACTED]", 1},
      {"snmpwalk", "snmpwalk -v2c -c SECRET host", "snmpwalk -v2c -c [REDACTED] host", 1},
      {"after a prompt", "bob@vm:~$ redis-cli -a SECRET", "bob@vm:~$ redis-cli -a [REDACTED]", 1},
      {"behind a path", "/usr/bin/zip -P SECRET o.zip", "/usr/bin/zip -P [REDACTED] o.zip", 1},
      {"in a remote script", "ssh host 'docker login -p SECRET r'", "ssh host 'docker login -p [REDACTED] r'", 1},
      {"in a nested script", "sudo sh -c \"su -c 'redis-cli -a SECRET'\"",
       "sudo sh -c \"su -c 'redis-cli -a [REDACTED]'\"", 1},
  });
}

TEST(SecretRedactor, RemovesVendorTokensByShape) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
  expectRedacts({
      {"anthropic", "key sk-ant-api03-AbCdEf123456", "key [REDACTED]", 1},
      {"openai project", "key sk-proj-abcdefghijklmnopqrstuvwx", "key [REDACTED]", 1},
      {"openai", "key sk-abcdefghijklmnopqrstuvwx", "key [REDACTED]", 1},
      {"github classic", "key ghp_abcdefghijklmnopqrstuvwxyz0123456789", "key [REDACTED]", 1},
      {"github server token", "key ghs_abcdefghijklmnopqrst", "key [REDACTED]", 1},
      {"github fine-grained", "key github_pat_11ABCDEFG0123456789_abcdef", "key [REDACTED]", 1},
      {"gitlab", "key glpat-abcdefghij1234567890", "key [REDACTED]", 1},
      {"slack bot", "key xoxb-1234567890-abcdef", "key [REDACTED]", 1},
      {"aws long-term", "key AKIAIOSFODNN7EXAMPLE", "key [REDACTED]", 1},
      {"aws temporary", "key ASIAIOSFODNN7EXAMPLE", "key [REDACTED]", 1},
      {"aws id too long", "key AKIAIOSFODNN7EXAMPLEX", "key AKIAIOSFODNN7EXAMPLEX", 0},
      {"google", "key AIzaSyA-1234567890abcdefghijklmnopqrstu", "key [REDACTED]", 1},
      {"stripe live", "key sk_live_abcdefghijklmnop1234", "key [REDACTED]", 1},
      {"stripe restricted test", "key rk_test_abcdefghijklmnop", "key [REDACTED]", 1},
      {"npm", "key npm_abcdefghijklmnopqrstuvwxyz0123456789", "key [REDACTED]", 1},
      {"pypi", "key pypi-AgEIcHlwaS5vcmcCJDAwMDAwMDAwLTAw", "key [REDACTED]", 1},
      {"vault", "key hvs.CAESIJabcdefghijklmnopqrst", "key [REDACTED]", 1},
      {"slack app-level", "key xapp-1-A0123-456789-abcdef", "key [REDACTED]", 1},
      {"slack configuration", "key xoxe-1-Mi0yLTE2NzAx", "key [REDACTED]", 1},
      {"jwt", "cookie " + jwt, "cookie [REDACTED]", 1},
      {"bearer jwt counted once", "Authorization: Bearer " + jwt, "Authorization: Bearer [REDACTED]", 1},
      {"commit hash", "git show 3f2a9c1b7e4d8f0a6b5c2e9d1f3a7b8c4e6d0f2a", "git show [REDACTED]", 1},
      {"md5 digest", "md5 d41d8cd98f00b204e9800998ecf8427e", "md5 [REDACTED]", 1},
      {"upper-case digest", "D41D8CD98F00B204E9800998ECF8427E", "[REDACTED]", 1},
  });
}

// A bare value ends where the shell ends the word, and a form field ends at `&`.
TEST(SecretRedactor, BareValuesEndAtShellOperators) {
  expectRedacts({
      {"form body", "curl -d 'password=x&y=1' h", "curl -d 'password=[REDACTED]&y=1' h", 1},
      {"backgrounded", "export API_TOKEN=abc&& ls", "export API_TOKEN=[REDACTED]&& ls", 1},
      {"piped option", "tool --token=t0k|cat", "tool --token=[REDACTED]|cat", 1},
      {"redirected option", "tool --password=pw>out", "tool --password=[REDACTED]>out", 1},
      {"here-string", "sudo -S id <<< hunter2", "sudo -S id <<<[REDACTED]", 1},
      {"quoted file name, not a here-string", "sudo -S <'<<<'", "sudo -S <'<<<'", 0},
      {"empty value in quotes", "echo 'pwd='&'x'", "echo 'pwd='&'x'", 0},
      {"quotes inside a glued value", "mysql -p''s db", "mysql -p[REDACTED] db", 1},
      {"glued after quoted blanks", "mysql -p'a b'c db", "mysql -p[REDACTED] db", 1},
      {"a descriptor is no value", "echo pwd: 2>/dev/null", "echo pwd: 2>/dev/null", 0},
      {"a brace is no value", "{ echo pwd: }", "{ echo pwd: }", 0},
      {"empty value after a blank", "echo '<token=' 'x'", "echo '<token=' 'x'", 0},
      {"quoted key, quoted value", "echo 'pwd'='x'", "echo 'pwd'=[REDACTED]", 1},
      {"json in single quotes", "curl -d '{\"password\": \"x y\"}'", "curl -d '{\"password\": [REDACTED]}'", 1},
      {"quoted pair", "echo 'pwd=x'&'y'", "echo 'pwd=[REDACTED]'&'y'", 1},
  });
}

// What is redacted once holds nothing left to redact.
TEST(SecretRedactor, RedactingTwiceChangesNothingMore) {
  for (const std::string line : {
           "export API_TOKEN=abc123; curl https://bob:pw@host -d 'password=x&y=1'",
           "curl -d 'password=x&y=1' https://bob:pw@host",
           "mycmd --password \"'\"'\"",
           "mysql -phunter2 db && redis-cli -a pw ping || zip -P pw o.zip a; smbclient //s/x -U bob%pw",
           "sudo docker login -u bob -p 'se cret' registry.example.com 2>/dev/null",
           "printf '%s\\n' \"$PW\" | sudo -kS apt update; echo hunter2 | sudo -S id <<< x",
           "curl -H 'Authorization: Bearer abc.def' --user bob:pw x",
           "expdp 'redis-cli -a f / '",
       }) {
    const auto once = SecretRedactor::redact(line);
    const auto twice = SecretRedactor::redact(once.text);
    EXPECT_EQ(twice.text, once.text) << line;
    EXPECT_EQ(twice.redactions, 0u) << line;
  }
}

// Each way a secret is written, and each way a value-taking option is left without its value:
// a secret planted in any form, right after any other form, never survives.
TEST(SecretRedactor, ASecretInAnyFormAfterAnyOtherFormIsRemoved) {
  const std::vector<std::string> forms = {"--password {}",
                                          "--token={}",
                                          "password={}",
                                          "client_secret: \"{}\"",
                                          "DB_PASSWORD='{}'",
                                          "Authorization: Bearer {}",
                                          "https://alice:{}@example.com/x",
                                          "sshpass -p {} ssh host",
                                          "-u alice:{}",
                                          "mysql -u root -p{}",
                                          "docker login -u me -p {}",
                                          "helm registry login -p {}",
                                          "az login -p {}",
                                          "mongo -p {}",
                                          "redis-cli -a {}",
                                          "ldapsearch -w {}",
                                          "ldappasswd -s {}",
                                          "zip -P {} a.zip f",
                                          "7z a -p{} a.7z",
                                          "openssl enc -pass pass:{}",
                                          "smbclient -U alice%{}",
                                          "curl -U alice:{}",
                                          "wget --http-password={}",
                                          "lftp -u alice,{} host",
                                          "mysqladmin -p{}",
                                          "sqlcmd -P {}",
                                          "isql dsn alice {}",
                                          "sqlplus scott/{}",
                                          "cqlsh -p {}",
                                          "ipmitool -P {}",
                                          "mosquitto_pub -P {}",
                                          "keytool -storepass {}",
                                          "gpg --passphrase {}",
                                          "xfreerdp /p:{}",
                                          "rdesktop -p {}",
                                          "nmcli dev wifi connect home password {}",
                                          "wpa_passphrase home {}",
                                          "htpasswd -b users alice {}",
                                          "snmpwalk -A {}",
                                          "vault login {}",
                                          "&& echo {} | sudo -S true"};
  // Value-taking forms whose value is missing, so that the next form stands where the value would.
  const std::vector<std::string> bare = {"--password",
                                         "--passwd-=",
                                         "password=",
                                         "-passwd",
                                         "--token",
                                         "api_key:",
                                         "Authorization: Bearer",
                                         "sshpass -p",
                                         "docker login -p",
                                         "keytool -storepass",
                                         "redis-cli -a",
                                         "ldapsearch -w",
                                         "openssl enc -pass",
                                         "lftp -u"};
  const auto plant = [](const std::string& form, const std::string& secret) {
    auto text = form;
    text.replace(text.find("{}"), 2, secret);
    return text;
  };
  const std::string first = "Qx7vLm2pRt9wZk4s";
  const std::string second = "Hn3kWq8sVd5yJc2b";
  for (const auto& next : forms) {
    for (const auto& before : bare) {
      const auto line = "x " + before + " " + plant(next, second);
      EXPECT_EQ(SecretRedactor::redact(line).text.find(second), std::string::npos) << line;
    }
    for (const auto& before : forms) {
      const auto line = "x " + plant(before, first) + " " + plant(next, second);
      const auto text = SecretRedactor::redact(line).text;
      EXPECT_EQ(text.find(first), std::string::npos) << line << "\n -> " << text;
      EXPECT_EQ(text.find(second), std::string::npos) << line << "\n -> " << text;
    }
  }
}

TEST(SecretRedactor, SurvivesHostileInput) {
  const std::string longRun(200000, 'a');
  const std::string longWords = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "token=x ";
    return s;
  }();
  const auto words = SecretRedactor::redact(longWords);
  EXPECT_EQ(words.redactions, 20000u);
  expectRedacts({
      {"long letter run", longRun, longRun, 0},
      {"long mixed run", longRun + "1", "[REDACTED]", 1},
      {"unterminated quotes", "mycmd --password \"'\"'\"", "mycmd --password [REDACTED]'\"", 1},
      {"nested quotes", "x --secret \"'a' \\\"b\\\"\" y", "x --secret [REDACTED] y", 1},
      {"cyrillic look-alike key", "export P\xD0\x90SSWORD=x", "export P\xD0\x90SSWORD=x", 0},
      {"fullwidth header", "\xEF\xBC\xA1uthorization: x", "\xEF\xBC\xA1uthorization: x", 0},
      {"key block without end at the end", "-----BEGIN EC PRIVATE KEY-----" + std::string(100000, 'Q'),
       "[REDACTED]", 1},
  });
  const auto invalid = SecretRedactor::redact("\xFF\xFE token=abc");
  EXPECT_EQ(invalid.redactions, 1u);
  EXPECT_EQ(invalid.text, "\xEF\xBF\xBD\xEF\xBF\xBD token=[REDACTED]");
}

}  // namespace
}  // namespace cvl
