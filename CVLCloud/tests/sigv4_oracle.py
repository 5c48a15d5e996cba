#!/usr/bin/env python3
"""Signs each request of a JSON list on stdin with botocore's SigV4 signer; prints the
Authorization values (and canonical requests) as a JSON list."""
import datetime
import json
import sys

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

results = []
for case in json.load(sys.stdin):
    when = datetime.datetime.strptime(case["timestamp"], "%Y%m%dT%H%M%SZ")
    botocore.auth.get_current_datetime = lambda when=when: when
    request = AWSRequest(method=case["method"], url=case["url"], data=case["body"].encode("utf-8"),
                         params=[tuple(p) for p in case["params"]] or None)
    for name, value in case["headers"]:
        request.headers[name] = value
    signer = botocore.auth.SigV4Auth(Credentials(case["key"], case["secret"], case.get("token")),
                                     case["service"], case["region"])
    signer.add_auth(request)
    results.append({"authorization": request.headers["Authorization"],
                    "canonical": signer.canonical_request(request)})
json.dump(results, sys.stdout)
