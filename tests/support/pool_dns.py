#!/usr/bin/python3
"""A small DNS server for the tests of mirror pools: answers A queries over
UDP for the names it is given, nothing else (every other name: NXDOMAIN).

  pool_dns.py ADDRESS READY_FILE NAME=MODE:A1,A2,... [...]

MODE "turn": each answer holds one address, the next of the list in turn
(a round-robin pool whose every lookup may give another server).
MODE "all": each answer holds every address, in the order given.
MODE "v6": AAAA queries get every (IPv6) address; A queries get none.
READY_FILE is written once the socket is bound. Runs until killed.
"""
import socket
import struct
import sys


def parse_name(packet, at):
    labels = []
    while True:
        length = packet[at]
        at += 1
        if length == 0:
            return ".".join(labels).lower(), at
        labels.append(packet[at:at + length].decode("ascii", "replace"))
        at += length


def answer(packet, pools, turns):
    ident, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if qdcount != 1:
        return None
    name, at = parse_name(packet, 12)
    qtype, qclass = struct.unpack("!HH", packet[at:at + 4])
    question = packet[12:at + 4]
    rd = flags & 0x0100
    records = []
    rcode = 0
    if name not in pools:
        rcode = 3  # NXDOMAIN
    elif qtype == 28 and qclass == 1 and pools[name][0] == "v6":
        for address in pools[name][1]:
            records.append(struct.pack("!HHHIH", 0xC00C, 28, 1, 0, 16) + socket.inet_pton(socket.AF_INET6, address))
    elif qtype == 1 and qclass == 1 and pools[name][0] != "v6":
        mode, addresses = pools[name]
        if mode == "turn":
            chosen = [addresses[turns[name] % len(addresses)]]
            turns[name] += 1
        else:
            chosen = addresses
        for address in chosen:
            # A pointer to the question's name, type A, class IN, TTL 0.
            records.append(struct.pack("!HHHIH", 0xC00C, 1, 1, 0, 4) + socket.inet_aton(address))
    header = struct.pack("!HHHHHH", ident, 0x8000 | 0x0400 | rd | 0x0080 | rcode, 1, len(records), 0, 0)
    return header + question + b"".join(records)


def main():
    address, ready = sys.argv[1], sys.argv[2]
    pools = {}
    for entry in sys.argv[3:]:
        name, rest = entry.split("=", 1)
        mode, addresses = rest.split(":", 1)
        pools[name.lower().rstrip(".")] = (mode, addresses.split(","))
    turns = {name: 0 for name in pools}
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((address, 53))
    with open(ready, "w") as marker:
        marker.write("ready\n")
    while True:
        packet, peer = server.recvfrom(4096)
        try:
            reply = answer(packet, pools, turns)
        except (IndexError, struct.error, ValueError):
            reply = None
        if reply:
            server.sendto(reply, peer)


if __name__ == "__main__":
    main()
