-- board_submit.lua -- wrk script: each connection posts distinct games from BOARD_GAMES under
-- names of its own, so that every submission is verified (a repeated game would be answered from
-- the board without running it). BOARD_GAME_FIRST (default 0) is the first game's number, so that
-- two phases can send sets of their own.
local games = os.getenv("BOARD_GAMES")
local first = tonumber(os.getenv("BOARD_GAME_FIRST") or "0")
local count = tonumber(os.getenv("BOARD_GAME_COUNT"))
local threads = tonumber(os.getenv("BOARD_THREADS"))
local nextId = 0

function setup(thread)
    thread:set("id", nextId)
    nextId = nextId + 1
end

function init(args)
    bodies = {}
    for i = first + id, first + count - 1, threads do
        local f = assert(io.open(games .. "/game_" .. i .. ".rbr", "rb"))
        bodies[#bodies + 1] = f:read("*a")
        f:close()
    end
    sent = 0
end

function request()
    sent = sent + 1
    local body = bodies[(sent - 1) % #bodies + 1]
    local headers = { ["Content-Type"] = "application/octet-stream" }
    return wrk.format("POST", "/api/v1/games?name=T" .. first .. "-" .. id .. "-" .. sent, headers, body)
end
