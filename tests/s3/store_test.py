"""Images in a service that speaks S3, by way of simhost: what comes back, whatever the service does.

The service is s3_server.py, which refuses, hangs up and forgets on demand, by itself or in front of another one."""

import os
import subprocess
import time
import unittest

from s3_service import GATEWAY, S3Service
from store_world import LEASE, NAMES, PATIENCE, PLACE, ROOT, UNKNOWN, S3Test, SimhostTest, main


class Store(S3Test):
    def test_images_come_back_are_listed_and_deleted(self):
        data = {"one": b"", "two": b"x", "three": os.urandom(20_000_000), "with blanks, % and ö": b"data"}
        for name, content in data.items():
            self.expect(0, self.put(name, content))
        self.assertEqual(self.names(), sorted(data))
        for name, content in data.items():
            self.assertEqual(self.get(name), content)
        self.good("image rm", *PLACE, "two")
        self.assertEqual(self.names(), sorted(set(data) - {"two"}))
        self.assertNotEqual(self.put("one", b"other").returncode, 0)
        self.expect(0, self.put("one", b"other", "--replace"))
        self.assertEqual(self.get("one"), b"other")

    def test_small_image_takes_few_bytes(self):
        self.expect(0, self.put("small", b"small"))
        stored = sum(len(self.service.read(key)) for key in self.service.keys("test/image/"))
        self.assertLess(stored, 50_000)

    def test_backup_cycle_runs(self):
        self.good("run", "--server", "Kelvarpool:mediaA", "--image-root", ROOT, data=os.urandom(3_000_000))

    def test_images_move_between_a_directory_and_the_service(self):
        content = os.urandom(1_000_000)
        self.expect(0, self.put("moved", content))
        place = ("--server", "Kelvarpool:mediaA", "--lsu", "pool1")
        self.good("image migrate", *place, ROOT, self.images)
        self.good("image migrate", *place, self.images, "s3://images/back")
        self.assertEqual(self.good("image get", *place, "--image-root", "s3://images/back", "moved").stdout, content)

    def test_load_loses_nothing_while_processes_are_killed(self):
        self.good("load", "--server", "Kelvarpool:mediaA", "--image-root", ROOT, "--duration", "6s", "--processes", "2",
                  "--streams", "2", "--sizes", "100K..2M", "--kill-every", "2s",
                  "--expect", "STSIMG_E_BUSY",  # until a dead process has missed its lease
                  STSIMAGE_S3_LEASE="20")

    def test_a_second_writer_is_refused_and_a_dead_ones_name_becomes_free(self):
        writer = self.start("image put", *PLACE, "name", STSIMAGE_S3_LEASE="12")
        writer.stdin.write(b"x" * 9_000_000)
        writer.stdin.flush()
        self.until(lambda: self.service.keys("test/loose/"))
        (sign_of_life,) = self.service.keys("test/writers/")
        self.service.age(60)
        self.until(lambda: self.service.age_of(sign_of_life) < 10)
        self.assertIn(b"being written", self.put("name", b"second").stderr)
        writer.kill()
        writer.wait()
        self.service.age(60)
        self.expect(0, self.put("name", b"second"))
        self.assertEqual(self.get("name"), b"second")

    def test_exactly_one_of_many_writers_gets_the_name(self):
        for number in range(4):
            writers = [self.start("image put", "--replace", *PLACE, f"name{number}") for _ in range(6)]
            # The one that has the name waits for its data.
            self.until(lambda: sum(writer.poll() is not None for writer in writers) >= 5)
            refused = [writer for writer in writers if writer.poll() is not None]
            (winner,) = set(writers) - set(refused)
            for writer in refused:
                self.assertIn(b"being written already", writer.communicate()[1])
            winner.communicate(b"winner")
            self.assertEqual(winner.returncode, 0)
            self.assertEqual(self.get(f"name{number}"), b"winner")

    def test_whoever_is_later_deletes_nothing_though_the_service_says_only_that_it_failed(self):
        self.expect(0, self.put("name", b"data"))
        self.service.trouble({"method": "PUT", "key": NAMES, "what": "lose-race", "changes": 1})
        later = self.start("image rm", *PLACE, "name", **PATIENCE)
        self.until(lambda: not self.service.unmet())
        self.good("image rm", *PLACE, "name")
        self.assertIn(b"there is no image", later.communicate()[1])
        self.assertNotEqual(later.returncode, 0)

    def test_whoever_is_later_sees_all_that_came_of_the_name_meanwhile(self):
        self.expect(0, self.put("name", b"data"))
        self.service.trouble({"method": "PUT", "key": NAMES, "what": "lose-race", "changes": 2})
        later = self.start("image put", "--replace", *PLACE, "name", **PATIENCE)
        self.until(lambda: not self.service.unmet())
        self.expect(0, self.put("name", b"first", "--replace"))
        self.assertEqual((later.communicate(b"second")[1], later.returncode), (b"", 0))
        self.assertEqual(self.get("name"), b"second")

    def test_what_a_proxy_sends_twice_is_no_failure(self):
        repeating = {"method": "PUT", "key": NAMES, "what": "repeat", "times": 1000}
        self.service.trouble(repeating)
        self.expect(0, self.put("name", b"data"))
        self.expect(0, self.put("name", b"new", "--replace"))
        self.assertEqual(self.get("name"), b"new")
        self.service.trouble(repeating)
        self.good("image rm", *PLACE, "name")
        self.assertEqual(self.names(), [])


    def test_slashes_of_a_prefix_are_all_the_same(self):
        self.expect(0, self.put("name", b"data"))
        for root in ("s3://images/test/", "s3://images//test"):
            self.assertEqual(self.good("image get", *PLACE[:4], "--image-root", root, "name").stdout, b"data")


class BareEtags(S3Test):
    options = ("--bare-etags",)

    def test_service_that_wants_no_quotes_gets_none(self):
        self.expect(0, self.put("name", b"first"))
        self.expect(0, self.put("name", b"second", "--replace"))
        self.assertEqual(self.get("name"), b"second")
        self.good("image rm", *PLACE, "name")
        self.assertEqual(self.names(), [])


class CopanArray(S3Test):
    """Its LSUs are directories."""
    place = ("--server", "copan:arr1", "--lsu", "vol1", "--image-root", ROOT)

    def test_images_are_kept_in_the_store_when_asked_for(self):
        mapped = {"STSIMAGE_ABSOLUTE": "store"}
        done = self.good("image put", *self.place, "name", data=b"data", **mapped)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(list(self.storage.rglob("*.stsimg")), [])
        self.assertEqual(self.good("image get", *self.place, "name", **mapped).stdout, b"data")
        self.good("run", "--server", "copan:arr1", "--image-root", ROOT, data=b"data", **mapped)
        self.assertNotIn(b"data", self.expect(1, self.simhost("image get", *self.place, "name")).stdout)

    def test_images_move_from_its_directory_into_the_store_and_back(self):
        place = self.place[:4]
        content = os.urandom(100_000)
        self.good("image put", *place, "name", data=content)
        for source, target in ((self.images, ROOT), (ROOT, self.images)):
            done = self.good("image migrate", "--json", *place, source, target, STSIMAGE_ABSOLUTE="store")
            document = self.document(done)
            self.assertEqual((document["result"]["copied"], document["warnings"]), (1, []))
            if target == ROOT:
                self.good("image rm", *place, "name")
                self.assertEqual(list(self.storage.rglob("*.stsimg")), [])
        self.assertEqual(self.good("image get", *place, "name").stdout, content)

    def test_images_that_stay_on_this_machine_are_warned_of(self):
        for command in (("put", *self.place, "name"), ("copy", *self.place, "name", "other"),
                        ("migrate", "--server", "copan:arr1", "--lsu", "vol1", ROOT, self.images)):
            document = self.document(self.simhost(f"image {command[0]}", "--json", *command[1:], data=b"data"))
            self.assertRegex(" ".join(document["warnings"]), "directory of this machine, not in s3://images/test; STSIMAGE_ABSOLUTE=store")
        self.assertEqual(len(list(self.storage.rglob("*.stsimg"))), 2)


class EachRequest(S3Test):
    """Every request of a command fails in its turn."""

    def each_request(self, trouble, act, check):
        """Lets the n-th request fail, for n = 1, 2, ... until a command has fewer."""
        for skipped in range(200):
            self.service.trouble({"skip": skipped, **trouble})
            done = act(skipped)
            ended = bool(self.service.unmet())
            self.service.trouble()
            with self.subTest(trouble=trouble, request=skipped + 1):
                check(skipped, done)
            if ended:
                self.assertGreater(skipped, 5)
                return
        self.fail("the loop did not end")


class PassingTrouble(EachRequest):
    def test_passing_trouble_is_overcome(self):
        for what in ("500", "slow-down", "lose-answer", "reset", "cut-body"):
            def check(number, done, what=what):
                self.expect(0, done)
                self.assertEqual(self.get(f"{what} {number}"), b"data" * 1000)
            self.each_request({"what": what}, lambda number, what=what: self.put(f"{what} {number}", b"data" * 1000), check)

    def test_passing_trouble_in_replacing_and_deleting_is_overcome(self):
        self.expect(0, self.put("name", b"-1"))
        for what in ("500", "lose-answer"):
            self.each_request({"what": what}, lambda number: self.put("name", b"%d" % number, "--replace"),
                              lambda number, done: (self.expect(0, done), self.assertEqual(self.get("name"), b"%d" % number)))
            self.each_request({"what": what}, lambda number: self.remove_in_trouble({"what": what, "skip": number}),
                              lambda _, done: (self.expect(0, done), self.assertNotIn("deleted", self.names())))

    def remove_in_trouble(self, trouble):
        self.service.trouble()
        self.expect(0, self.put("deleted", b"x", "--replace"))
        self.service.trouble(trouble)
        return self.simhost("image rm", *PLACE, "deleted")


class LastingTrouble(EachRequest):
    def test_lasting_trouble_leaves_the_old_image_or_the_new_one(self):
        def check(_, done):
            content = self.get("name")
            if done.returncode == 0:
                self.assertEqual(content, b"new")
            elif UNKNOWN.encode() not in done.stdout + done.stderr:
                self.assertEqual(content, b"old")
        trouble = {"what": "403", "code": "AccessDenied", "times": 1000}
        self.each_request(trouble, lambda number: self.replace_in_trouble({"skip": number, **trouble}), check)

    def replace_in_trouble(self, *trouble):
        self.service.trouble()
        self.put_for_a_dead_one("name", b"old")
        self.service.trouble(*trouble)
        return self.put("name", b"new", "--replace")

    def put_for_a_dead_one(self, name, data):
        self.service.age(LEASE + 2)
        self.expect(0, self.put(name, data, "--replace"))

    def test_publishing_that_is_never_answered_is_unknown_and_then_told_truly(self):
        self.expect(0, self.put("name", b"old"))
        for what, contents in (("lose-answer", {b"new"}), ("late", {b"old", b"new"}), ("reset", {b"old"})):
            with self.subTest(what=what):
                notes = set(self.service.keys("test/loose/"))
                writer = self.start("image put", "--replace", *PLACE, "name", STSIMAGE_S3_TIMEOUT="5")
                self.until(lambda: set(self.service.keys("test/loose/")) - notes)
                # It has the name. Nothing that it makes of it is answered from now on, nor any look at it.
                self.service.trouble({"method": "PUT", "key": NAMES, "what": what, "times": 1000},
                                     {"method": "GET", "key": NAMES, "what": "reset", "times": 1000})
                begun = time.monotonic()
                told = b"".join(writer.communicate(b"new"))
                self.assertLess(time.monotonic() - begun, 120)
                self.service.trouble()
                self.assertIn(UNKNOWN, told.decode())
                time.sleep(3)  # what is late is done by then
                self.assertIn(self.get("name"), contents)
                self.put_for_a_dead_one("name", b"old")

    def test_deletion_that_is_never_answered_is_unknown_and_told_apart(self):
        self.expect(0, self.put("name", b"old"))
        # One look at the image is answered; then its name goes, and nothing is answered about it any more.
        self.service.trouble({"method": "PUT", "key": NAMES, "what": "lose-answer", "times": 1000},
                             {"method": "GET", "key": NAMES, "what": "reset", "skip": 1, "times": 1000})
        document = self.document(self.expect(1, self.simhost("image rm", *PLACE, "--json", "name", STSIMAGE_S3_TIMEOUT="5")))
        self.service.trouble()
        self.assertEqual((document["result"]["deleted"], document["result"]["unknown"]), ([], ["name"]))
        self.assertEqual(document["errors"][-1], "whether 1 of 1 images was deleted is not known")
        self.assertEqual(self.names(), [])

    def test_deletion_that_no_connection_was_made_for_has_failed_and_is_not_unknown(self):
        self.expect(0, self.put("name", b"old"))
        # It sees the image, tries what the service heeds, and then there is no service for the request that would delete.
        self.service.trouble({"method": "PUT", "key": "/lsu/", "skip": 2, "what": "gone"})
        begun = time.monotonic()
        done = self.expect(1, self.simhost("image rm", *PLACE, "name", STSIMAGE_S3_TIMEOUT="5"))
        self.assertGreater(time.monotonic() - begun, 4)
        self.assertNotIn(UNKNOWN, (done.stdout + done.stderr).decode())
        self.assertIn(b"no answer from", done.stderr)

    @unittest.skipIf(GATEWAY, "signatures say what is demanded, and the gateway would have to be told otherwise")
    def test_service_that_ignores_conditions_is_refused(self):
        self.service.trouble({"method": "PUT", "what": "ignore-condition", "times": 1000})
        done = self.put("name", b"data")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"ignores If-None-Match", done.stderr)
        self.assertEqual(self.service.keys("test/names/"), [])

    def test_last_attempt_that_is_cut_short_does_not_hide_what_the_service_said_before(self):
        self.service.trouble({"what": "500", "times": 8}, {"what": "hang", "times": 1000})
        self.assertIn(b"answers 500", self.put("name", b"data", STSIMAGE_S3_TIMEOUT="9").stderr)

    def test_service_that_never_answers_ends_in_its_time(self):
        self.service.trouble({"what": "hang", "times": 1000})
        begun = time.monotonic()
        done = self.put("name", b"data", STSIMAGE_S3_TIMEOUT="2")
        self.assertLess(time.monotonic() - begun, 60)
        self.assertEqual(done.returncode, 1)


class SilentNameServer(SimhostTest):
    def test_name_server_that_never_answers_ends_in_its_time(self):
        done = self.simhost("image put", *PLACE, "name", data=b"data", STSIMAGE_S3_TIMEOUT="2", no_proxy="*",
                            AWS_ENDPOINT_URL="http://nobody.example:1", AWS_ACCESS_KEY_ID="me", AWS_SECRET_ACCESS_KEY="secret",
                            LD_PRELOAD=os.environ["SILENT_NAME_SERVER"])
        self.expect(1, done)
        self.assertIn(b"timed out", done.stderr)


class Hostile(S3Test):
    options = ("--page-size", "3")

    def setUp(self):
        super().setUp()
        self.content = os.urandom(300_000)
        self.expect(0, self.put("name", self.content))

    def refused(self, words):
        done = self.simhost("image get", *PLACE, "name")
        self.assertEqual(done.returncode, 1, done.stdout[:100])
        self.assertIn(words, done.stderr)

    def test_lists_of_many_pages_are_whole(self):
        for number in range(10):
            self.expect(0, self.put(f"more {number}", b"x"))
        self.assertEqual(len(self.names()), 11)

    def test_lists_that_are_none_are_told(self):
        for body in ("", "<", "<ListBucketResult>", "<ListBucketResult/>", "no XML", "<Error><Code>Odd</Code></Error>",
                     "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>",
                     "<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>k</Key></Contents></ListBucketResult>",
                     *("<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>" + key + "</Key><Size>1</Size>"
                       "<LastModified>2026-01-01T00:00:00.000Z</LastModified></Contents></ListBucketResult>"
                       for key in ("elsewhere/x", "test/elsewhere", "test/names/x", "test")),
                     "<a>" * 100_000):
            with self.subTest(body=body[:100]):
                self.service.trouble({"method": "GET", "key": "/images", "skip": 1, "what": "body", "body": body, "times": 1000})
                done = self.simhost("image ls", *PLACE)
                self.service.trouble()
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(b"list", done.stderr)

    def test_list_of_what_was_not_asked_for_lets_nothing_be_deleted(self):
        keys = self.service.keys("test/")
        for key in keys:
            self.service.trouble({"method": "GET", "key": "/images", "what": "body", "times": 1000, "body":
                                  f"<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>{key}</Key><Size>600</Size>"
                                  "<LastModified>2020-01-01T00:00:00.000Z</LastModified></Contents></ListBucketResult>"})
            self.simhost("image ls", *PLACE)
        self.service.trouble()
        self.assertEqual(self.get("name"), self.content)

    def test_error_of_the_service_is_told_without_what_could_hurt_a_terminal(self):
        self.service.trouble({"method": "GET", "key": NAMES, "what": "body", "status": 403, "times": 1000,
                              "body": "<Error><Code>Odd&#27;[2J</Code><Message>" + "x" * 100_000 + "</Message></Error>"})
        self.refused(b"answers 403 \"Odd\\x1b[2J\"")

    def test_every_changed_record_is_refused_or_right(self):
        key = self.service.keys(NAMES)[0]
        record = self.service.read(key).decode("latin-1")
        for place in range(0, len(record), 13):
            self.service.change({key: record[:place] + chr(ord(record[place]) ^ 1) + record[place + 1:]})
            self.refused(b"record of the name is damaged")
        for length in (0, 1, 80, len(record) - 1):
            self.service.change({key: record[:length]})
            self.refused(b"record of the name is damaged")

    def test_changed_and_shortened_and_missing_parts_are_found(self):
        (key,) = self.service.keys("test/image/")
        part = self.service.read(key).decode("latin-1")
        for changed in (part[:5000] + chr(ord(part[5000]) ^ 1) + part[5001:], part[:-8], part[:len(part) // 2], "", None):
            self.service.change({key: changed})
            self.refused(b"STSIMG_E_DAMAGED")


class Secrets(S3Test):
    def test_wrong_credentials_are_refused_and_never_told(self):
        done = self.put("name", b"data", AWS_SECRET_ACCESS_KEY="wrong-and-secret", AWS_SESSION_TOKEN="token-and-secret")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"SignatureDoesNotMatch", done.stderr)
        self.assertNotIn(b"and-secret", done.stdout + done.stderr)

    def test_credentials_come_from_the_file_by_profile(self):
        file = self.root / "credentials"
        file.write_text("[default]\naws_access_key_id = OTHER\naws_secret_access_key = other\n"
                        "[ mine ]\n# comment\naws_access_key_id=TESTACCESSKEY\naws_secret_access_key = test/secret+key\n")
        settings = {"AWS_ACCESS_KEY_ID": "", "AWS_SECRET_ACCESS_KEY": "", "AWS_SHARED_CREDENTIALS_FILE": str(file)}
        self.expect(0, self.put("name", b"data", AWS_PROFILE="mine", **settings))
        self.assertIn(b"InvalidAccessKeyId", self.put("other", b"data", **settings).stderr)
        done = self.put("other", b"data", AWS_PROFILE="none", **settings)
        self.assertIn(b"there are no credentials", done.stderr)

    @unittest.skipIf(GATEWAY, "it knows one key")
    def test_credentials_that_change_while_a_process_lives_are_read_again(self):
        file = self.root / "credentials"

        def note(key, secret):
            file.write_text(f"[default]\naws_access_key_id={key}\naws_secret_access_key={secret}\n")

        keys = [("TESTACCESSKEY", "test/secret+key"), ("EXPIRED", "its secret"), ("NEXT", "another secret")]
        for number, (before, after) in enumerate(zip(keys, keys[1:])):
            note(*before)
            self.service.ask("credentials", before)
            writer = self.start("image put", *PLACE, f"name{number}", AWS_ACCESS_KEY_ID="", AWS_SECRET_ACCESS_KEY="",
                                AWS_SHARED_CREDENTIALS_FILE=str(file))
            self.until(lambda: len(self.service.keys("test/loose/")) > 0)
            note(*after)
            self.service.ask("credentials", after)
            self.assertEqual((writer.communicate(b"x" * 9_000_000)[1], writer.returncode), (b"", 0))
        latest = {"AWS_ACCESS_KEY_ID": "NEXT", "AWS_SECRET_ACCESS_KEY": "another secret"}
        self.assertEqual(self.good("image get", *PLACE, "name1", **latest).stdout, b"x" * 9_000_000)

    @unittest.skipIf(GATEWAY, "it knows one key")
    def test_credentials_of_the_environment_are_not_looked_for_in_a_file(self):
        file = self.root / "credentials"
        file.write_text("[default]\naws_access_key_id=NEXT\naws_secret_access_key=another\n")
        self.service.ask("credentials", ["NEXT", "another"])
        done = self.expect(1, self.put("name", b"data", AWS_SHARED_CREDENTIALS_FILE=str(file)))
        self.assertIn(b"InvalidAccessKeyId", done.stderr)

    def test_settings_that_mean_nothing_are_named(self):
        done = self.put("name", b"data", AWS_ENDPOINT_URL="https://key:very-secret@127.0.0.1")
        self.assertIn(b"AWS_ENDPOINT_URL names a user", done.stderr)
        self.assertNotIn(b"secret", done.stdout + done.stderr)
        for settings, words in (({"AWS_ENDPOINT_URL": "127.0.0.1:80"}, b"AWS_ENDPOINT_URL"),
                                ({"AWS_REGION": "elsewhere"}, b"AuthorizationHeaderMalformed"),
                                ({"STSIMAGE_S3_LEASE": "soon"}, b"STSIMAGE_S3_LEASE")):
            self.assertIn(words, self.put("name", b"data", **settings).stderr)
        for root in ("s3:images", "s3://", "s3:///prefix", "s3://images/" + "x" * 201):
            done = self.simhost("image ls", "--server", "Kelvarpool:mediaA", "--lsu", "pool1", "--image-root", root)
            self.assertIn(b"s3://BUCKET[/PREFIX] is expected", done.stderr)
        done = self.simhost("image ls", "--server", "Kelvarpool:mediaA", "--lsu", "pool1", "--image-root", "s3://key:se/cret@images")
        self.assertIn(b"STSIMAGE_ROOT names a user", done.stderr)
        self.assertNotIn(b"cret", done.stdout + done.stderr)
        done = self.simhost("image put", "--server", "Kelvarpool:mediaA", "--lsu", "pool1", "--image-root", "s3://none", "x")
        self.assertIn(b"no bucket", done.stderr)


class Tls(S3Test):
    scheme = "https"

    def setUp(self):
        SimhostTest.setUp(self)
        self.certificate, key = self.root / "certificate.pem", self.root / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(self.certificate)], check=True,
                       capture_output=True)
        self.service = S3Service("--tls", str(self.certificate), str(key), scheme="https")
        self.addCleanup(self.service.stop)

    def test_certificate_is_verified(self):
        done = self.put("name", b"data")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"certificate", done.stderr)

    def test_bundle_is_trusted(self):
        content = os.urandom(9_000_000)
        trusted = {"AWS_CA_BUNDLE": str(self.certificate)}
        self.expect(0, self.put("name", content, **trusted))
        self.assertEqual(self.good("image get", *PLACE, "name", **trusted).stdout, content)


if __name__ == "__main__":
    main()
